// What a container records, beyond the version-24 layout, about a file that
// layout cannot express: the end-of-band rule of its AC refinement scans,
// the bytes between its segments, the scans kept as raw bytes, and where the
// file was cut short. The packer fills the record, the writer writes it, the
// view reads it back and the summary puts it into words.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// One piece of a "GAP" or "RSD" block: a gap before header segment `index`,
// or the raw data of scan `index`.
struct container_piece {
    uint32_t index;
    const uint8_t* bytes;
    size_t size;
};

// A "CUT" block: units coded in the last scan (cut_all_units for all), bytes
// of the rebuild kept (cut_keep_all for all), the tail that follows them.
struct container_cut {
    uint32_t units;
    uint32_t kept;
    const uint8_t* tail;
    size_t tail_size;
};

struct recorded_facts {
    uint8_t eob_rule;  // 0: none; else eob_rule_correction_bit_limit
    std::vector<container_piece> gaps;
    std::vector<container_piece> raw_scans;
    bool has_cut;
    container_cut cut;
};

// True when the record holds nothing: the container is a plain version-24
// container.
inline bool no_facts(const recorded_facts& facts) {
    return facts.eob_rule == 0 && facts.gaps.empty() && facts.raw_scans.empty() && !facts.has_cut;
}
