// What a thread codes bands with: one model of each kind the compact format
// has, each of which every band starts from its initial state.
#pragma once
#include "compact/coefficient_model.h"
#include "compact/fast_model.h"

struct band_models {
    coefficient_model counting;  // compact_model_counting
    fast_model fast;             // compact_model_fast
};
