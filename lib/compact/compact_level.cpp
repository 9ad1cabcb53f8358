#include "compact/compact_level.h"

#include "compact/skeleton_coding.h"

// Levels 1 and 2 code with the fast model, for hot storage (0.6 to 1.4
// points less saving than the counting model, unpacking 1.75 to 2.1 times as
// fast on one core), 3 to 5 with the counting model, 6 to 9 with the mixing
// model (2.4 points more saving on photographs at about a sixth of the
// counting model's speed both ways): bench/compact_bench.
compact_model compact_model_of_level(int32_t level) {
    if (level <= 2) return compact_model_fast;
    return level >= 6 ? compact_model_mixing : compact_model_counting;
}

const char* compact_model_name(int32_t model) {
    switch (model) {
    case compact_model_counting: return "counting";
    case compact_model_mixing: return "mixing";
    case compact_model_fast: return "fast";
    }
    return "unknown";
}

// The skeleton model costs about as much time per skeleton byte as the
// coefficients cost per 20-60 JPEG bytes: the levels below the maximum take
// it only where the skeleton is a small part of the file (a tenth or less
// of the file's time at the default level), the fast levels never.
int32_t compact_skeleton_coding_of_level(int32_t level, size_t skeleton_size, size_t jpeg_size, bool whole_file) {
    if (whole_file || level < 5) return skeleton_zstd_dictionary;
    if (level == compact_level_max) return skeleton_mixing;
    const size_t share = level == compact_level_default ? 256 : 32;
    return skeleton_size * share <= jpeg_size ? skeleton_mixing : skeleton_zstd_dictionary;
}
