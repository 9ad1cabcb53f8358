#include "output/jpeg_writer.h"

#include "converter/image_state.h"

bool write_jpeg() { return report_error("jpeg writing not available"); }
