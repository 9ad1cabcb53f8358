#include "compact/band_codec.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compact/block_coder.h"
#include "compact/fast_band_codec.h"
#include "compact/luma_spectrum.h"
#include "compact/mixing_block_coder.h"
#include "compact/transpose_eight.h"

namespace {

// The rows a component keeps while its blocks are coded: the block row above
// and the current one, each block as 64 coefficients in natural order, with its
// interior count and the spectrum of its last row.
struct plane_rows {
    std::unique_ptr<int16_t[]> blocks;   // 2 rows × blocks_per_row × 64
    std::unique_ptr<block_counts[]> counts;  // 2 rows × blocks_per_row
    std::unique_ptr<int32_t[]> bottoms;  // 2 rows × blocks_per_row × 16
};

inline int16_t load_le16(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        int16_t value;
        std::memcpy(&value, p, 2);
        return value;
    }
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

inline void store_le16(uint8_t* p, int16_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &value, 2);
        return;
    }
    p[0] = uint8_t(uint16_t(value));
    p[1] = uint8_t(uint16_t(value) >> 8);
}

// Blocks of a row moved between the row buffer (each block 64 coefficients
// in natural order) and the 64 arrays (array k: zigzag position k) eight at
// a time, so that each array gets or gives 16 bytes in one go rather than 2
// bytes per block.
constexpr int32_t row_group = 8;

#if defined(__SSE2__)

// Row u of eight blocks side by side is, transposed, column v of row u of
// each block: the values of natural position 8 u + v of the eight blocks,
// which lie together in array zigzag_of_natural[8 u + v].
inline void store_group(const int16_t* blocks, uint8_t* at, size_t count) {
    for (int u = 0; u < 8; ++u) {
        __m128i rows[8];
        for (int b = 0; b < 8; ++b) rows[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 64 * b + 8 * u));
        transpose_eight(rows);
        for (int v = 0; v < 8; ++v) {
            const size_t k = zigzag_of_natural[8 * u + v];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 2 * k * count), rows[v]);
        }
    }
}

inline void load_group(const uint8_t* at, size_t count, int16_t* blocks) {
    for (int u = 0; u < 8; ++u) {
        __m128i rows[8];
        for (int v = 0; v < 8; ++v) {
            const size_t k = zigzag_of_natural[8 * u + v];
            rows[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2 * k * count));
        }
        transpose_eight(rows);
        for (int b = 0; b < 8; ++b) _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + 64 * b + 8 * u), rows[b]);
    }
}

#else

inline void store_group(const int16_t* blocks, uint8_t* at, size_t count) {
    for (size_t k = 0; k < 64; ++k) {
        const size_t p = natural_of_zigzag[k];
        uint8_t bytes[2 * row_group];
        for (int32_t b = 0; b < row_group; ++b) store_le16(bytes + 2 * b, blocks[size_t(b) * 64 + p]);
        std::memcpy(at + 2 * k * count, bytes, sizeof bytes);
    }
}

inline void load_group(const uint8_t* at, size_t count, int16_t* blocks) {
    for (size_t k = 0; k < 64; ++k) {
        const size_t p = natural_of_zigzag[k];
        uint8_t bytes[2 * row_group];
        std::memcpy(bytes, at + 2 * k * count, sizeof bytes);
        for (int32_t b = 0; b < row_group; ++b) blocks[size_t(b) * 64 + p] = load_le16(bytes + 2 * b);
    }
}

#endif

// Puts a block row's coefficients into the arrays: `at` is where its first
// block lies in array 0. All 64 of every block, so that the arrays need no
// clearing first (the decoder writes every block of its band, whatever the
// bytes).
inline void store_row(const int16_t* row, int32_t width, uint8_t* at, size_t count) {
    int32_t x = 0;
    for (; x + row_group <= width; x += row_group) store_group(row + size_t(x) * 64, at + 2 * size_t(x), count);
    for (; x < width; ++x) {
        for (size_t k = 0; k < 64; ++k) {
            store_le16(at + 2 * (k * count + size_t(x)), row[size_t(x) * 64 + natural_of_zigzag[k]]);
        }
    }
}

// Takes a block row's coefficients from the arrays into the row buffer.
inline void load_row(const uint8_t* at, size_t count, int32_t width, int16_t* row) {
    int32_t x = 0;
    for (; x + row_group <= width; x += row_group) load_group(at + 2 * size_t(x), count, row + size_t(x) * 64);
    for (; x < width; ++x) {
        for (size_t k = 0; k < 64; ++k) {
            row[size_t(x) * 64 + natural_of_zigzag[k]] = load_le16(at + 2 * (k * count + size_t(x)));
        }
    }
}

// Codes the band's block rows of one component. `arrays` is the component's
// 64 arrays: read by the encoder, written by the decoder.
// Before each block: room for what it can write, or for the decoder a guard
// against having read past the data. False when the decoder has: the band is
// damaged, and decoding stops there rather than going on over zeros to the
// band's last block (so that damaged bytes cost no more than one block past
// their end).
inline bool prepare_block(range_encoder& e, coded_input*, size_t block_bytes) {
    reserve_encoder(e, block_bytes);
    return true;
}
inline bool prepare_block(range_decoder& d, coded_input* input, size_t) { return guard_decoder(d, *input); }

// The most bytes of stream any model's block takes (the decoder's padding).
constexpr size_t any_block_bytes_bound = std::max(block_bytes_bound, mixed_block_bytes_bound);

// Where a component's 64 arrays lie: array k at arrays + 2 k count, the block
// of block row y and column x at index (y - first_row) × width + x in it.
// A container's arrays hold every block row (first_row 0); a band's own
// arrays only its rows.
template <class bytes>
struct array_layout {
    bytes* arrays;
    size_t count;
    int32_t first_row;
};

template <class bytes>
array_layout<bytes> container_layout(const compact_component& component, bytes* arrays) {
    return {arrays, size_t(component.blocks_per_row) * size_t(component.block_rows), 0};
}

// How a component's blocks are coded: by the counting model's class, or
// by the mixing model with the component's class and what it sees of the
// components coded before it in the band.
struct counting_coder {
    static constexpr size_t block_bytes = block_bytes_bound;
    class_model& model;
};

template <class bytes>
struct mixing_coder {
    static constexpr size_t block_bytes = mixed_block_bytes_bound;
    mixing_model& model;
    class_model& counting;
    int cls;
    const compact_image& image;
    int32_t component;
    const array_layout<bytes>* layouts;  // of every component
    int16_t luma_quant[64];              // component 0's, natural order
};

// A block of another component of the band, in natural order, from its
// arrays (decoded already where the band is being decoded: the components
// are coded one after the other).
template <class bytes>
void gather_block(const array_layout<bytes>& layout, int32_t width, int32_t x, int32_t y, int16_t* out) {
    const size_t index = size_t(y - layout.first_row) * size_t(width) + size_t(x);
    for (int k = 0; k < 64; ++k) {
        out[natural_of_zigzag[k]] = load_le16(layout.arrays + 2 * (size_t(k) * layout.count + index));
    }
}

template <class direction>
[[gnu::always_inline]] inline void code_one(counting_coder& c, direction& d, const component_tables& tables,
                                            const block_neighbours& n, const int16_t*, const block_counts*, int32_t,
                                            int32_t, int16_t* block, block_edges& edges, block_counts& counts) {
    code_block(d, c.model, tables, n, block, edges, counts);
}

// x, y: the block's column and row in the component.
template <class direction, class bytes>
[[gnu::always_inline]] inline void code_one(mixing_coder<bytes>& c, direction& d, const component_tables& tables,
                                            const block_neighbours& n, const int16_t* above_right,
                                            const block_counts* above_right_counts, int32_t x, int32_t y,
                                            int16_t* block, block_edges& edges, block_counts& counts) {
    mixing_neighbours m{above_right, above_right_counts, nullptr, nullptr, 0, 64, nullptr, nullptr};
    alignas(16) int16_t luma[64];
    int32_t luma_blocks[4][64];
    int32_t spectrum[64];
    alignas(16) int16_t sibling[64];
    block_counts sibling_counts{};
    if (c.component > 0) {
        const compact_component& own = c.image.components[c.component];
        const compact_component& first = c.image.components[0];
        // The luma blocks that cover this block's place (within the band).
        const int32_t across = std::max<int32_t>(1, first.h / own.h);
        const int32_t down = std::max<int32_t>(1, first.v / own.v);
        const int32_t luma_x = int32_t(int64_t(x) * first.h / own.h);
        const int32_t luma_y = int32_t(int64_t(y) * first.v / own.v);
        uint64_t mask = 0;
        int32_t total = 0;
        int32_t taken = 0;
        // (y within the band's rows puts every ly there within the band's
        // luma rows too.)
        for (int32_t ly = luma_y; ly < luma_y + down && ly < first.block_rows; ++ly) {
            for (int32_t lx = luma_x; lx < luma_x + across && lx < first.blocks_per_row; ++lx) {
                gather_block(c.layouts[0], first.blocks_per_row, lx, ly, luma);
                if (taken < 4) {
                    for (int q = 0; q < 64; ++q) luma_blocks[taken][q] = dequantise(luma[q], c.luma_quant[q]);
                }
                const uint64_t here = nonzero_mask(luma);
                mask |= here;
                total += __builtin_popcountll(here & interior_positions);
                ++taken;
            }
        }
        if (taken) {
            m.luma_mask = mask;
            m.luma_count = (total + taken / 2) / taken;
            if (first.h == own.h && first.v == own.v) m.luma = luma;
            if (across <= 2 && down <= 2 && taken == across * down) {
                luma_spectrum(luma_blocks, across, down, tables.quant, spectrum);
                m.luma_spectrum = spectrum;
            }
        }
        if (c.component > 1) {
            const compact_component& before = c.image.components[c.component - 1];
            if (before.h == own.h && before.v == own.v) {
                gather_block(c.layouts[c.component - 1], before.blocks_per_row, x, y, sibling);
                const uint64_t sibling_mask = nonzero_mask(sibling);
                sibling_counts.interior = uint8_t(__builtin_popcountll(sibling_mask & interior_positions));
                sibling_counts.edge[0] = uint8_t(__builtin_popcountll(sibling_mask & 0x0101010101010100ull));
                sibling_counts.edge[1] = uint8_t(__builtin_popcountll(sibling_mask & 0xFEull));
                m.sibling = sibling;
                m.sibling_counts = &sibling_counts;
            }
        }
    }
    mixed_block(d, c.model, c.counting, c.cls, tables, n, m, block, edges, counts);
}

// False when the decoder ran past the data (see prepare_block).
template <class direction, class bytes, class coder>
bool code_component(direction& state, coded_input* input, coder& model, const compact_component& component,
                    const compact_band& band, array_layout<bytes> layout) {
    // The coder's state in a local copy that no call sees, so that the
    // compiler keeps it in registers through the inlined block coder.
    direction d = state;
    component_tables tables;
    make_component_tables(component.quant, tables);
    const int32_t width = component.blocks_per_row;
    bytes* const arrays = layout.arrays;
    const size_t count = layout.count;
    plane_rows rows;
    rows.blocks.reset(new int16_t[2 * size_t(width) * 64]);
    rows.counts.reset(new block_counts[2 * size_t(width)]);
    rows.bottoms.reset(new int32_t[2 * size_t(width) * 8]);
    const int32_t first_row = band.first_mcu_row * component.v;
    const int32_t end_row = first_row + band.mcu_row_count * component.v;
    for (int32_t y = first_row; y < end_row; ++y) {
        const bool has_above = y > first_row;
        const size_t current = size_t((y - first_row) & 1);
        int16_t* row = rows.blocks.get() + current * size_t(width) * 64;
        const int16_t* above_row = rows.blocks.get() + (current ^ 1) * size_t(width) * 64;
        block_counts* counts = rows.counts.get() + current * size_t(width);
        const block_counts* above_counts = rows.counts.get() + (current ^ 1) * size_t(width);
        int32_t* bottoms = rows.bottoms.get() + current * size_t(width) * 8;
        const int32_t* above_bottoms = rows.bottoms.get() + (current ^ 1) * size_t(width) * 8;
        block_edges edges;
        int32_t left_right[8];
        bytes* const row_arrays = arrays + 2 * size_t(y - layout.first_row) * size_t(width);
        if constexpr (direction::encoding) {
            load_row(row_arrays, count, width, row);
        } else {
            std::memset(row, 0, size_t(width) * 64 * sizeof(int16_t));
        }
        for (int32_t x = 0; x < width; ++x) {
            int16_t* block = row + size_t(x) * 64;
            if (!prepare_block(d, input, coder::block_bytes)) [[unlikely]] {
                state = d;
                return false;
            }
            block_neighbours n{};
            if (has_above) {
                n.above = above_row + size_t(x) * 64;
                n.above_counts = above_counts + x;
                n.above_bottom = above_bottoms + size_t(x) * 8;
            }
            if (x > 0) {
                n.left = block - 64;
                n.left_counts = counts + x - 1;
                n.left_right = left_right;
                if (has_above) n.above_left = n.above - 64;
            }
            const bool has_above_right = has_above && x + 1 < width;
            code_one(model, d, tables, n, has_above_right ? n.above + 64 : nullptr,
                     has_above_right ? n.above_counts + 1 : nullptr, x, y, block, edges, counts[x]);
            std::memcpy(left_right, edges.right, sizeof(left_right));
            std::memcpy(bottoms + size_t(x) * 8, edges.bottom, sizeof(edges.bottom));
        }
        if constexpr (!direction::encoding) store_row(row, width, row_arrays, count);
    }
    state = d;
    return true;
}

}  // namespace

const char* compact_status_text(compact_status status) {
    switch (status) {
    case compact_ok: return "the coefficients were decoded";
    case compact_bad_image: return "the image geometry is inconsistent";
    case compact_bad_bands: return "the bands do not cut the image into runs of MCU rows";
    case compact_stream_short: return "a band's coded data ends before its last block";
    case compact_stream_long: return "a band's coded data goes on after its last block";
    case compact_differs: return "a band decodes to other coefficients than the container's";
    case compact_no_memory: return "no memory to decode a band into";
    case compact_band_too_large: return "a band holds more blocks than a compact file's band may";
    }
    return "unknown status";
}

bool band_fits(const compact_image& image, const compact_band& band) {
    return band.first_mcu_row >= 0 && band.mcu_row_count >= 1 && band.first_mcu_row < image.mcu_rows &&
           band.mcu_row_count <= image.mcu_rows - band.first_mcu_row;
}

void free_band_models(band_models& models) {
    delete models.mixing;
    models.mixing = nullptr;
}

namespace {

// The mixing model of `models`, made when first needed; null without memory.
mixing_model* mixing_of(band_models& models) {
    if (!models.mixing) models.mixing = new (std::nothrow) mixing_model;
    return models.mixing;
}

// Codes every component of the band under the image's model, from its
// initial state. False when the decoder ran past the data (see
// prepare_block).
template <class direction, class bytes>
bool code_band(direction& d, coded_input* input, const compact_image& image, const compact_band& band,
               const array_layout<bytes>* layouts, band_models& models) {
    reset_model(models.counting);
    if (image.model == compact_model_counting) {
        for (int32_t c = 0; c < image.component_count; ++c) {
            QEX_STAT_CLASS(c);
            counting_coder coder{models.counting.classes[c == 0 ? 0 : 1]};
            if (!code_component(d, input, coder, image.components[c], band, layouts[c])) return false;
        }
        return true;
    }
    mixing_model& mixing = *models.mixing;
    int64_t blocks = 0;
    for (int32_t c = 0; c < image.component_count; ++c) {
        blocks += int64_t(image.components[c].blocks_per_row) * image.components[c].v * band.mcu_row_count;
    }
    reset_mixing_model(mixing, blocks);
    component_tables luma_tables;
    make_component_tables(image.components[0].quant, luma_tables);
    for (int32_t c = 0; c < image.component_count; ++c) {
        QEX_STAT_CLASS(c);
        const int cls = c == 0 ? 0 : 1;
        mixing_coder<bytes> coder{mixing, models.counting.classes[cls], cls, image, c, layouts, {}};
        std::memcpy(coder.luma_quant, luma_tables.quant, sizeof coder.luma_quant);
        if (!code_component(d, input, coder, image.components[c], band, layouts[c])) return false;
    }
    return true;
}

}  // namespace

bool encode_band(const compact_image& image, const uint8_t* const arrays[], const compact_band& band,
                 band_models& models, std::vector<uint8_t>& out) {
    if (image.model == compact_model_fast) {
        fast_layout layouts[compact_max_components] = {};
        for (int32_t c = 0; c < image.component_count && c < compact_max_components; ++c) {
            const array_layout<const uint8_t> layout = container_layout(image.components[c], arrays[c]);
            layouts[c] = {const_cast<uint8_t*>(layout.arrays), layout.count, layout.first_row};
        }
        fast_encode_band(image, layouts, band, models.fast, out);
        return true;
    }
    if (image.model != compact_model_counting && !mixing_of(models)) return false;
    array_layout<const uint8_t> layouts[compact_max_components] = {};
    for (int32_t c = 0; c < image.component_count && c < compact_max_components; ++c) {
        layouts[c] = container_layout(image.components[c], arrays[c]);
    }
    range_encoder e;
    start_encoder(e, out);
    code_band(e, nullptr, image, band, layouts, models);
    finish_encoder(e);
    return true;
}

void encode_band_from(const compact_image& image, const uint8_t* const arrays[], const compact_band& band,
                      coefficient_model& model, std::vector<uint8_t>& out) {
    range_encoder e;
    start_encoder(e, out);
    for (int32_t c = 0; c < image.component_count; ++c) {
        counting_coder coder{model.classes[c == 0 ? 0 : 1]};
        code_component(e, nullptr, coder, image.components[c], band, container_layout(image.components[c], arrays[c]));
    }
    finish_encoder(e);
}

namespace {

// Decodes the band into the given layouts of the components' arrays.
compact_status decode_band_into(const compact_image& image, const array_layout<uint8_t>* layouts,
                                const compact_band& band, const uint8_t* data, size_t size, band_models& models) {
    if (image.model == compact_model_fast) {
        fast_layout layouts_fast[compact_max_components] = {};
        for (int32_t c = 0; c < image.component_count && c < compact_max_components; ++c) {
            layouts_fast[c] = {layouts[c].arrays, layouts[c].count, layouts[c].first_row};
        }
        return fast_decode_band(image, layouts_fast, band, data, size, models.fast);
    }
    if (!check_compact_image(image)) return compact_bad_image;
    if (!band_fits(image, band)) return compact_bad_bands;
    if (image.model != compact_model_counting && !mixing_of(models)) return compact_no_memory;
    coded_input input;
    range_decoder d;
    start_decoder(d, input, data, size, any_block_bytes_bound + 64);
    if (!code_band(d, &input, image, band, layouts, models)) return compact_stream_short;
    switch (decoder_fit(d, input)) {
    case stream_exact: return compact_ok;
    case stream_short: return compact_stream_short;
    case stream_long: return compact_stream_long;
    }
    return compact_stream_short;
}

}  // namespace

compact_status decode_band(const compact_image& image, uint8_t* const arrays[], const compact_band& band,
                           const uint8_t* data, size_t size, band_models& models) {
    array_layout<uint8_t> layouts[compact_max_components] = {};
    for (int32_t c = 0; c < image.component_count && c < compact_max_components; ++c) {
        layouts[c] = container_layout(image.components[c], arrays[c]);
    }
    return decode_band_into(image, layouts, band, data, size, models);
}

size_t band_component_bytes(const compact_image& image, int32_t c, const compact_band& band) {
    const compact_component& component = image.components[c];
    return 64 * 2 * size_t(component.blocks_per_row) * size_t(band.mcu_row_count) * size_t(component.v);
}

compact_status decode_band_alone(const compact_image& image, uint8_t* const arrays[], const compact_band& band,
                                 const uint8_t* data, size_t size, band_models& models) {
    array_layout<uint8_t> layouts[compact_max_components] = {};
    for (int32_t c = 0; c < image.component_count && c < compact_max_components; ++c) {
        const compact_component& component = image.components[c];
        layouts[c] = array_layout<uint8_t>{arrays[c],
                                           size_t(component.blocks_per_row) * size_t(band.mcu_row_count) *
                                               size_t(component.v),
                                           band.first_mcu_row * component.v};
    }
    return decode_band_into(image, layouts, band, data, size, models);
}
