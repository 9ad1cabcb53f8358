#pragma once
#include <cstdint>

struct jpeg_output;

// Codes the scan whose header the converter has just taken (image's scan
// fields) into output: its entropy-coded data, stuffed, with a restart marker
// after every restart interval but the last; *restart_markers receives their
// number. False, with the conversion's error, when the scan cannot be coded.
bool encode_scan(jpeg_output& output, int32_t* restart_markers);
