#pragma once
// Parses the frame and table segments of image.header_data, derives the MCU
// and block grids and allocates the zeroed coefficient arrays.
bool setup_image();
