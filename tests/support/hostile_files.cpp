#include "hostile_files.h"

#include <cstring>
#include <zstd.h>

#include "compact/compact_context.h"
#include "compact/compact_file.h"
#include "container/container_writer.h"
#include "converter/convert.h"
#include "jpeg_segments.h"

bytes flat_container(uint16_t width, uint16_t height, int32_t components, int32_t dc_scans, bool long_dc_code) {
    std::vector<frame_component> frame;
    std::vector<scan_component> scan;
    for (int32_t c = 0; c < components; ++c) {
        frame.push_back({uint8_t(c + 1), 1, 1, 0});
        scan.push_back({uint8_t(c + 1), 0x00});
    }
    std::vector<uint8_t> dc_counts(16, 0);
    dc_counts[long_dc_code ? 15 : 0] = 1;
    bytes header = dqt(dqt_table(0)) + sof(dc_scans > 0 ? 0xC2 : 0xC0, width, height, frame) +
                   dht(dht_table(0, 0, dc_counts, {0}) + dht_table(1, 0, {1}, {0}));
    if (dc_scans == 0) header = header + sos(scan);
    for (int32_t s = 0; s < dc_scans; ++s) header = header + sos(scan, 0, 0, 0);
    const size_t blocks = size_t((width + 7) / 8) * size_t((height + 7) / 8);
    bytes container = {'T', 'C', 24};
    container = container + trailing_block("HDR", header);
    for (int32_t c = 0; c < components; ++c) {
        container = container + tag("CMP") + bytes{uint8_t(c)};
        container.resize(container.size() + 128 * blocks, 0);
    }
    return container + tag("PAD") + bytes{1};
}

bytes compact_of_container(const bytes& container, int32_t level) {
    conversion_context context{};
    compact_context compact{};
    compact.pool = &context.pool;
    conversion_result result = convert_container_from(context, container.data(), container.size());
    bytes jpeg(result.jpeg, result.jpeg + (result.jpeg_size > 0 ? result.jpeg_size : 0));
    bytes out;
    if (failed(
            make_compact_file(compact, container.data(), container.size(), jpeg.data(), jpeg.size(), 1, level, out))) {
        out.clear();
    }
    free_compact_context(compact);
    free_conversion_context(context);
    return out;
}

bytes whole_file_compact() {
    const bytes file = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'h', 'i', 0x12, 0x34, 0xFF, 0xD9, 0x00};
    bytes container(whole_file_container_size(file.size()));
    write_whole_file_container(container.data(), file.data(), file.size());
    return compact_of_container(container);
}

bytes with_bands(const bytes& compact, const std::vector<uint32_t>& rows, const std::vector<bytes>& coded) {
    compact_file_facts facts;
    if (failed(read_compact_facts(compact.data(), compact.size(), facts))) return {};
    const size_t header = compact[6] | size_t(compact[7]) << 8;
    const size_t tables = header + 8 * size_t(facts.component_count) + facts.skeleton_packed_size;
    bytes out(compact.begin(), compact.begin() + ptrdiff_t(tables));
    const bytes count = le32(uint32_t(rows.size()));
    std::copy(count.begin(), count.end(), out.begin() + 36);
    for (size_t i = 0; i < rows.size(); ++i) out = out + le32(rows[i]) + le32(uint32_t(coded[i].size()));
    for (const bytes& band : coded) out = out + band;
    return out;
}

bytes stated_skeleton(uint32_t stated, const bytes& frame) {
    // The first format's header: the sizes and nothing else.
    bytes out(compact_first_header_size, 0);
    std::memcpy(out.data(), compact_magic, 4);
    out[4] = compact_first_format_version;
    out[6] = uint8_t(compact_first_header_size);
    const bytes size = le32(stated);
    const bytes frame_size = le32(uint32_t(frame.size()));
    std::copy(size.begin(), size.end(), out.begin() + 8);
    std::copy(size.begin(), size.end(), out.begin() + 24);
    std::copy(size.begin(), size.end(), out.begin() + 28);
    std::copy(frame_size.begin(), frame_size.end(), out.begin() + 32);
    return out + frame;
}

bytes zeros_frame(size_t size) {
    bytes zeros(size, 0);
    bytes frame(ZSTD_compressBound(size));
    frame.resize(ZSTD_compress(frame.data(), frame.size(), zeros.data(), zeros.size(), 3));
    return frame;
}

bytes frame_without_scans(uint16_t width, uint16_t height, size_t padding) {
    bytes out = {0xFF, 0xD8};
    out.resize(2 + padding, 0);
    return out + dqt(dqt_table(0)) + sof(0xC2, width, height, {{1, 1, 1, 0}});
}

bytes noise(size_t size, uint32_t seed) {
    bytes out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return out;
}
