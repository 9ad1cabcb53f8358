#pragma once
// Parses the frame and table segments of image.header_data and derives the
// MCU and block grids.
bool setup_image();
