/*
 * Walks the header segments once to count the scans and add up the blocks they code, then turns
 * the coefficient values held into whole blocks and compares the two through allowed_coded_blocks.
 */
#include "image/work_bound.h"

#include "container/container_format.h"
#include "image/header_segments.h"
#include "image/image_state.h"
#include "jpeg/scan_header.h"

bool check_work_bound(const image_state& image, status_record& verdict) {
    int64_t scans = 0;
    int64_t coded = 0;
    bool walked = walk_header_segments(image, verdict, [&](const marker_segment& segment) {
        if (segment.marker != marker_sos) return true;
        // Counted before the scan header is read, so a scan that codes nothing still uses up the
        // scan limit.
        ++scans;
        jpeg_scan_header scan;
        int32_t slot = 0;
        // A scan header the encoder will refuse codes nothing.
        if (read_scan_header(segment.bytes, segment.size, image.frame, scan_rules_converter, scan, &slot) == scan_ok) {
            coded += scan_blocks(image.frame, scan);
        }
        return true;
    });
    if (!walked) return false;
    if (scans > container_max_scans) {
        return fail(verdict, status_too_large, "%lld scans, more than the %d an image may have", (long long)scans,
                                    container_max_scans);
    }
    int64_t held_values = 0;
    // A feed gives every value of the image (a band that cannot give its
    // values fails the conversion).
    for (int32_t c = 0; c < image.component_count; ++c) {
        // Both branches count single values, not blocks, hence the 64 per block for a feed.
        held_values += image.feed ? 64 * int64_t(image.components[c].block_count) : image.coefficients[c].present;
    }
    // Rounds down to whole blocks: 640 values are 10 blocks, which allow 64 × 10 + 262,144 =
    // 262,784 coded blocks.
    int64_t allowed = allowed_coded_blocks(held_values / 64);
    if (coded > allowed) {
        return fail(verdict, status_too_large, "the scans code %lld blocks, more than the %lld the coefficient data allow",
                                    (long long)coded, (long long)allowed);
    }
    return true;
}
