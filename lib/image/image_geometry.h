#pragma once
#include "base/status.h"

struct image_state;

// Parses the frame and table segments of image.header_data and derives the
// MCU and block grids; false with the reason in verdict.
bool setup_image(image_state& image, status_record& verdict);
