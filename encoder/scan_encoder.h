#pragma once
#include <cstdint>
// Re-creates the entropy-coded data of every scan into image.scan_data with
// image.scan_offsets and image.restart_offsets.
bool encode_scans();
