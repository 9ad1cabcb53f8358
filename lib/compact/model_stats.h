// Where a model's bits go: in a build with QEX_MODEL_STATS defined (for
// research with bench/model_lab, never the product), each decision the
// encoder codes adds its cost to the kind of decision the block coder names
// before it, per class of components; otherwise every hook is nothing.
#pragma once
#include <cstdint>

// The kinds of decision; a magnitude's are its length, first low bit and
// other low bits, one after the other.
enum model_stat_kind : int {
    stat_count,
    stat_zero,
    stat_length,
    stat_low,
    stat_even,
    stat_sign,
    stat_edge_count,
    stat_edge_zero,
    stat_edge_length,
    stat_edge_low,
    stat_edge_even,
    stat_edge_sign,
    stat_dc_zero,
    stat_dc_length,
    stat_dc_low,
    stat_dc_even,
    stat_dc_sign,
    stat_kind_count,
};

constexpr int model_stat_kinds = 2 * 64;  // luma kinds, then chroma from 64

struct model_stats {
    double bits[model_stat_kinds];
    uint64_t decisions[model_stat_kinds];
};

#if defined(QEX_MODEL_STATS)
#include <cmath>
inline thread_local model_stats* active_model_stats = nullptr;
inline thread_local int model_stat_kind_now = 0;
inline thread_local int model_stat_class = 0;
#define QEX_STAT_CLASS(c) (model_stat_class = (c) ? 64 : 0)
#define QEX_STAT_KIND(k) (model_stat_kind_now = (k) + model_stat_class)
#define QEX_STAT_NEXT() (++model_stat_kind_now)
// p0: the probability of a 0 in 1/65536.
#define QEX_STAT_BIT(p0, bit)                                                                     \
    do {                                                                                          \
        if (active_model_stats) {                                                                 \
            const double p_ = double(p0) / 65536.0;                                               \
            active_model_stats->bits[model_stat_kind_now] += -std::log2((bit) ? 1.0 - p_ : p_);   \
            active_model_stats->decisions[model_stat_kind_now] += 1;                              \
        }                                                                                         \
    } while (0)
#define QEX_STAT_EVEN(count)                                                                      \
    do {                                                                                          \
        if (active_model_stats) {                                                                 \
            active_model_stats->bits[model_stat_kind_now] += double(count);                       \
            active_model_stats->decisions[model_stat_kind_now] += uint64_t(count);                \
        }                                                                                         \
    } while (0)
#else
#define QEX_STAT_CLASS(c) ((void)0)
#define QEX_STAT_KIND(k) ((void)0)
#define QEX_STAT_NEXT() ((void)0)
#define QEX_STAT_BIT(p0, bit) ((void)0)
#define QEX_STAT_EVEN(count) ((void)0)
#endif
