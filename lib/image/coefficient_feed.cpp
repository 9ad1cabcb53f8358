#include "image/coefficient_feed.h"

#include "image/header_segments.h"
#include "image/image_state.h"

bool feed_fits_image(const image_state& image) {
    if (image.whole_file || image.header_scan_count != 1 || image.coding_type != coding_sequential) return false;
    if (image.has_cut || image.raw_scan_data) return false;
    // The one scan header's component count (the byte after its length);
    // the scan encoder reads the rest where the scan stands.
    int32_t scan_components = -1;
    segment_walk walk = start_segment_walk(image.header_data, size_t(image.header_size));
    marker_segment segment;
    while (next_marker_segment(walk, segment) == segment_found) {
        if (segment.marker == marker_sos && segment.size >= 5) scan_components = segment.bytes[4];
    }
    return scan_components == image.component_count;
}
