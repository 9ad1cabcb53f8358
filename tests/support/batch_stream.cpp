// Test-only batch stream codec; see batch_stream.h.
#include "batch_stream.h"

namespace {

constexpr uint8_t separator[4] = {0x99, 0x19, 0xD3, 0xFF};
constexpr uint8_t escape_byte = 0xFE;

}  // namespace

byte_string build_batch_stream(const std::vector<byte_string>& segments) {
    byte_string stream;
    for (const byte_string& segment : segments) {
        for (size_t i = 0; i < segment.size(); i++) {
            uint8_t b = segment[i];
            // The look-back reads the segment, not the stream written so far, and i >= 3 keeps it
            // inside this segment, so a prefix begun in one segment and ended in the next gets no
            // escape. FE is escaped as well as FF, since a bare FE after 99 19 D3 would be dropped
            // as an escape when splitting.
            if ((b == 0xFE || b == 0xFF) && i >= 3 && segment[i - 3] == separator[0] &&
                segment[i - 2] == separator[1] && segment[i - 1] == separator[2]) {
                stream.push_back(escape_byte);
            }
            stream.push_back(b);
        }
        // Written for an empty segment too, which keeps the number of segments.
        stream.insert(stream.end(), separator, separator + 4);
    }
    return stream;
}

std::vector<byte_string> split_batch_stream(const byte_string& stream) {
    std::vector<byte_string> segments;
    byte_string current;
    size_t i = 0;
    while (i < stream.size()) {
        // With fewer than four bytes left this is false, so a trailing 99 19 D3 is kept as data.
        bool after_prefix = i + 3 < stream.size() && stream[i] == separator[0] && stream[i + 1] == separator[1] &&
                            stream[i + 2] == separator[2];
        if (after_prefix && stream[i + 3] == 0xFF) {
            segments.push_back(current);
            current.clear();
            i += 4;
        } else if (after_prefix && stream[i + 3] == escape_byte) {
            // The escape is dropped; reading goes on after it as at the start.
            current.insert(current.end(), stream.begin() + static_cast<std::ptrdiff_t>(i),
                           stream.begin() + static_cast<std::ptrdiff_t>(i + 3));
            i += 4;
        } else {
            current.push_back(stream[i++]);
        }
    }
    // After a closing separator this is empty and adds no extra segment.
    if (!current.empty()) segments.push_back(current);
    return segments;
}
