#include "encoder/scan_encoder.h"

#include "converter/image_state.h"

bool encode_scans() { return report_error("scan encoding not available"); }
