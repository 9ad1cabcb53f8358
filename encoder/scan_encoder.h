#pragma once
#include <cstdint>
// Re-creates the entropy-coded data of every scan into image.scan_data with
// image.scan_offsets and image.restart_offsets.
bool encode_scans();
// Advances an interleaved scan's position by one block; status 0 go on,
// 1 restart interval complete, 2 scan complete.
int32_t next_mcu_position(int32_t& mcu, int32_t& component, int32_t& scan_slot,
                          int32_t& block_in_mcu, int32_t& block_pos,
                          int32_t& restart_countdown);
