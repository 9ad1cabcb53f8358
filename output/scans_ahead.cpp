#include "output/scans_ahead.h"

#include <cstdlib>

#include "converter/header_segments.h"
#include "converter/helper_threads.h"
#include "converter/image_state.h"
#include "converter/jpeg_output.h"
#include "encoder/scan_encoder.h"

namespace {

// Files with more scans than this are written on one thread.
constexpr int32_t most_planned_scans = 64;

struct scan_ahead {
    image_state state;  // image as it stands after the scan's header
    int64_t cost;
    int32_t run;        // 0: coded in line; above: the helper that codes it
    bool raw;           // the container keeps the scan's bytes: not coded
    bool coded;         // the helper coded it: the bytes below are the scan
    size_t begin;       // in the helper's output
    size_t end;
    int32_t restart_markers;
};

struct scans_plan {
    scan_ahead* scans;  // by scan number; null: no plan
    int32_t scan_count;
    int32_t runs;
    size_t limit;
    int64_t expected_bytes;
    jpeg_output* outputs[most_conversion_threads];
    bool waited[most_conversion_threads];
};

thread_local scans_plan plan{};

// The blocks the scan codes times the positions of its band, refinements
// twice: roughly the symbols and bits it writes.
int64_t expected_cost() {
    int64_t blocks = 0;
    for (int32_t j = 0; j < image.scan_component_count; ++j) {
        const component_info& info = image.components[image.scan_components[j]];
        blocks += int64_t(info.used_block_rows) * info.used_blocks_per_row;
    }
    int64_t band = image.spectral_end - image.spectral_start + 1;
    if (image.spectral_start == 0) band = 4;  // DC scans: one value, a short code
    return blocks * band * (image.approx_high > 0 ? 2 : 1);
}

// A helper's task: its run of scans, one after another in its output.
void code_run(void* context, int32_t run) {
    scans_plan& p = *static_cast<scans_plan*>(context);
    jpeg_output& output = *p.outputs[run];
    start_jpeg_output_of(output, size_t(p.expected_bytes / p.runs) + output_least_capacity, p.limit, nullptr);
    for (int32_t i = 0; i < p.scan_count; ++i) {
        scan_ahead& scan = p.scans[i];
        if (scan.run != run || scan.raw) continue;
        image = scan.state;
        image.error_level = 0;
        image.output = nullptr;
        size_t begin = size_t(output.position - output.data);
        int32_t markers = 0;
        bool ok = encode_scan(output, &markers);
        scan.coded = ok && !output.failed && image.error_level == 0;
        scan.begin = begin;
        scan.end = size_t(output.position - output.data);
        scan.restart_markers = markers;
        if (output.failed) return;
    }
}

// Walks the header as the writer will, keeping image after each scan
// header; false when a segment fails or the file has too many scans.
bool read_scans(scan_ahead* scans, int32_t& count) {
    piece_cursor raw_scans;
    start_piece_cursor(raw_scans, image.raw_scan_data, size_t(image.raw_scan_size));
    count = 0;
    return walk_header_segments([&](const marker_segment& segment) {
        if (!taken_by_the_scan_encoder(segment.marker)) return true;
        const container_piece* raw = nullptr;
        scan_segment_step step = take_scan_segment(segment, raw_scans, count, &raw);
        if (step == scan_step_none) return true;
        if (step == scan_step_failed || count >= most_planned_scans) return false;
        scan_ahead& scan = scans[count++];
        scan.raw = step == scan_step_raw;
        if (!scan.raw) scan.state = image;
        scan.cost = scan.raw ? 0 : expected_cost();
        scan.coded = false;
        return true;
    });
}

}  // namespace

scan_segment_step take_scan_segment(const marker_segment& segment, piece_cursor& raw_scans, int32_t scan,
                                    const container_piece** raw) {
    if (segment.marker == marker_sos) {
        *raw = piece_at(raw_scans, uint32_t(scan));
        if (*raw) return scan_step_raw;
    }
    if (!parse_segment(segment.marker, int32_t(segment.size), segment.bytes)) return scan_step_failed;
    return segment.marker == marker_sos ? scan_step_coded : scan_step_none;
}

void start_scans_ahead(const jpeg_output& output) {
    plan.scans = nullptr;
    int32_t threads = conversion_threads();
    if (threads < 2 || image.whole_file || image.coding_type != coding_progressive || image.has_cut ||
        output.failed) {
        return;
    }
    int64_t blocks = 0;
    for (int32_t c = 0; c < image.component_count; ++c) blocks += image.components[c].block_count;
    if (blocks < 2 * least_split_blocks()) return;

    scan_ahead* scans = static_cast<scan_ahead*>(std::malloc(sizeof(scan_ahead) * most_planned_scans));
    image_state* saved = static_cast<image_state*>(std::malloc(sizeof(image_state)));
    if (!scans || !saved) {
        std::free(scans);
        std::free(saved);
        return;
    }
    *saved = image;
    int32_t count = 0;
    bool read = read_scans(scans, count);
    image = *saved;
    std::free(saved);
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) total += scans[i].cost;
    if (!read || count < 2 || total <= 0) {
        std::free(scans);
        return;
    }
    // Runs of about equal cost, in scan order.
    int32_t runs = threads < count ? threads : count;
    int64_t before = 0;
    for (int32_t i = 0; i < count; ++i) {
        int64_t middle = before + scans[i].cost / 2;
        scans[i].run = scans[i].raw ? -1 : int32_t(middle * runs / total);
        before += scans[i].cost;
    }
    for (int32_t r = 1; r < runs; ++r) {
        plan.outputs[r] = helper_output(r);
        plan.waited[r] = false;
        if (!plan.outputs[r]) {
            std::free(scans);
            return;
        }
    }
    plan.scans = scans;
    plan.scan_count = count;
    plan.runs = runs;
    plan.limit = output.limit;
    plan.expected_bytes = total / 4;
    start_helper_tasks(code_run, &plan, runs);
}

bool take_scan_ahead(int32_t scan, jpeg_output& output, int32_t* restart_markers) {
    if (!plan.scans || scan >= plan.scan_count || plan.scans[scan].run <= 0) return false;
    const scan_ahead& ahead = plan.scans[scan];
    if (!plan.waited[ahead.run]) {
        wait_helper_task(ahead.run);
        plan.waited[ahead.run] = true;
    }
    // Near the output's limit the scan is coded in line, so that the output
    // fails where one thread's fails.
    if (!ahead.coded || output_length(output) + (ahead.end - ahead.begin) + output_least_capacity > output.limit) {
        return false;
    }
    const jpeg_output& coded = *plan.outputs[ahead.run];
    write_output_bytes(output, coded.data + ahead.begin, ahead.end - ahead.begin);
    *restart_markers = ahead.restart_markers;
    return true;
}

void finish_scans_ahead() {
    if (!plan.scans) return;
    wait_helper_tasks();
    std::free(plan.scans);
    plan.scans = nullptr;
}
