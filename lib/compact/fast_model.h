// The fast coefficient model (compact_model_fast). Per block:
//  1. the count of non-zero coefficients of its 7×7 interior (rows and
//     columns 1 to 7), from the neighbours' counts;
//  2. the interior coefficients in zigzag order until that many have been
//     seen, each one symbol of its magnitude class, from the position, the
//     magnitudes at the same position in the blocks above and to the left
//     and the non-zeros still to come; the class's low bits and the sign
//     plain;
//  3. the first column, then the first row: each its count, then each
//     coefficient one symbol of its class and of whether its sign is the
//     one the neighbour across that edge predicts (pixels continue across
//     the shared edge), the size of that prediction its context;
//  4. the DC, as the difference to what the edges shared with the
//     neighbours predict for the mean of their pixels.
// One symbol per coefficient up to each run's last non-zero: no decision
// whose outcome a branch waits on but the end of each run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "compact/coefficient_model.h"
#include "compact/fast_coder.h"

// A magnitude's class: 0 to 4 themselves, then pairs, fours, eights,
// sixteens up to 64, 65 to 128, and an escape for 129 and more (coded by
// the bit length of magnitude - 1 and plain bits).
constexpr int fast_magnitude_classes = 15;
constexpr int fast_escape_class = 14;
constexpr int fast_escape_lengths = 8;  // 8 to 15

// An edge coefficient's class with its sign against the prediction: 0, then
// 1, 2, 3-4, 5-8, 9-16, 17-32 and an escape for 33 and more, each with the
// predicted sign or the other.
constexpr int fast_edge_classes = 15;
constexpr int fast_edge_escape_lengths = 10;  // 6 to 15

// The count of a run's non-zero coefficients: 0 to 7 themselves, then
// classes of 2, 2, 4, 4, 4, 8 and 32 counts.
constexpr int fast_count_classes = 15;

constexpr int fast_near_buckets = 8;           // of |above| + |left| at an interior position
constexpr int fast_left_buckets = 8;           // of the interior non-zeros still to come
constexpr int fast_count_contexts = 16;        // the neighbours' interior counts' class, or none
constexpr int fast_interior_buckets = 8;       // of the interior count, for the edge counts
constexpr int fast_edge_near_counts = 9;       // the neighbours' edge count, or none
constexpr int fast_edge_total_buckets = 7;     // of the sum of an edge's predicted magnitudes, or none
constexpr int fast_prediction_buckets = prediction_buckets;  // of an edge prediction's magnitude, or none
constexpr int fast_edge_left_buckets = 3;      // of an edge's non-zeros still to come
constexpr int fast_edge_near_buckets = 3;      // of |above| + |left| at an edge position
constexpr int fast_dc_contexts = 12;           // the disagreement of the two edges' DC predictions, or one edge

struct fast_class_model {
    fast_tables tables;
    fast_distribution interior[49][fast_near_buckets][fast_left_buckets];
    fast_distribution edge[14][fast_prediction_buckets][fast_edge_near_buckets][fast_edge_left_buckets];
    fast_distribution interior_count[fast_count_contexts];
    fast_distribution edge_count[2][fast_interior_buckets][fast_edge_near_counts][fast_edge_total_buckets];
    fast_distribution dc[fast_dc_contexts];
    fast_distribution escape[3];  // interior, edge, DC
    uint8_t interior_seen[49][fast_near_buckets][fast_left_buckets];
    uint8_t edge_seen[14][fast_prediction_buckets][fast_edge_near_buckets][fast_edge_left_buckets];
    uint8_t interior_count_seen[fast_count_contexts];
    uint8_t edge_count_seen[2][fast_interior_buckets][fast_edge_near_counts][fast_edge_total_buckets];
    uint8_t dc_seen[fast_dc_contexts];
    uint8_t escape_seen[3];
};

// Component 0 has its own class, the others share one.
struct fast_model {
    fast_class_model classes[2];
};

// The initial state: every band starts here.
void reset_fast_model(fast_model& model);

// Every distribution at even odds, nothing seen (what training starts from).
void flatten_fast_model(fast_model& model);

// Each distribution of the model in the order of the priors, with its
// count and its alphabet's size.
void visit_fast_distributions(fast_model& model, void (*visit)(void* context, fast_distribution& d, uint8_t& seen, int symbols),
                              void* context);

// The initial state, trained on generated pictures
// (tools/train_fast_priors.cpp writes fast_model_priors.cpp): per
// distribution in visit order, one level per symbol as two hex digits, its
// frequency 2^(level / 16) (0 for the first: even odds), each trained
// distribution counted as fast_prior_seen symbols seen.
extern const char fast_model_priors[];
extern const size_t fast_model_priors_size;
constexpr uint8_t fast_prior_seen = 24;
