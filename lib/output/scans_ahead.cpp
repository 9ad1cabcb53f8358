#include "output/scans_ahead.h"

#include <cstdlib>
#include <mutex>

#include <new>

#include "encoder/scan_encoder.h"
#include "image/header_segments.h"
#include "image/image_state.h"
#include "image/jpeg_output.h"

namespace {

// Files with more scans than this are written on one thread.
constexpr int32_t most_planned_scans = 64;

// Who codes a scan.
enum scan_owner : int32_t { owner_none, owner_writer, owner_helper, owner_raw };

struct scan_ahead {
    scan_coding coding;  // the scan coding as it stands after the scan's header
    int32_t owner;
    int32_t helper;     // the helper that coded it
    bool coded;         // the helper coded it: the bytes below are the scan
    size_t begin;       // in the helper's output
    size_t end;
    int32_t restart_markers;
};

}  // namespace

struct scans_plan {
    scan_encoder* encoder;
    const image_state* image;
    scan_ahead* scans;  // by scan number; null: no plan
    int32_t scan_count;
    size_t limit;
    size_t expected_bytes;  // of a helper's output
    std::mutex claims;      // guards the owners
    scan_worker* workers[most_pool_threads];
    bool waited;
};

namespace {

// The last scan nobody codes yet, now the calling helper's; -1 when the
// writer has reached the helpers' scans.
int32_t claim_from_back(scans_plan& p) {
    std::lock_guard<std::mutex> held(p.claims);
    for (int32_t i = p.scan_count - 1; i >= 0; --i) {
        int32_t owner = p.scans[i].owner;
        if (owner == owner_writer) return -1;
        if (owner == owner_none) {
            p.scans[i].owner = owner_helper;
            return i;
        }
    }
    return -1;
}

// A helper's task: scans from the back, one after another in its output.
void code_from_back(void* context, int32_t helper) {
    scans_plan& p = *static_cast<scans_plan*>(context);
    scan_worker& worker = *p.workers[helper];
    jpeg_output& output = worker.output;
    start_jpeg_output_of(output, p.expected_bytes, p.limit, nullptr);
    for (int32_t i; !output.failed && (i = claim_from_back(p)) >= 0;) {
        scan_ahead& scan = p.scans[i];
        clear_status(worker.verdict);
        size_t begin = size_t(output.position - output.data);
        int32_t markers = 0;
        bool ok = encode_scan_alone(worker, *p.image, scan.coding, output, &markers);
        scan.helper = helper;
        scan.coded = ok && !output.failed && worker.verdict.code == status_ok;
        scan.begin = begin;
        scan.end = size_t(output.position - output.data);
        scan.restart_markers = markers;
    }
}

// Walks the header as the writer will, from the scan coding the file starts
// with, keeping the coding after each scan header; false when a segment
// fails (the writer meets and tells the failure itself) or the file has too
// many scans.
bool read_scans(const image_state& image, const scan_coding& start, scan_ahead* scans, int32_t& count) {
    piece_cursor raw_scans;
    start_piece_cursor(raw_scans, image.raw_scan_data, size_t(image.raw_scan_size));
    scan_coding* coding = static_cast<scan_coding*>(std::malloc(sizeof(scan_coding)));
    if (!coding) return false;
    *coding = start;
    status_record unheard{};
    count = 0;
    bool read = walk_header_segments(image, unheard, [&](const marker_segment& segment) {
        if (!taken_by_the_scan_encoder(segment.marker)) return true;
        const container_piece* raw = nullptr;
        scan_segment_step step = take_scan_segment(image, *coding, unheard, segment, raw_scans, count, &raw);
        if (step == scan_step_none) return true;
        if (step == scan_step_failed || count >= most_planned_scans) return false;
        scan_ahead& scan = scans[count];
        scan.owner = step == scan_step_raw ? owner_raw : owner_none;
        if (step == scan_step_coded) {
            scan.coding = *coding;
            scan.coding.scan_number = count;
        }
        scan.coded = false;
        ++count;
        return true;
    });
    std::free(coding);
    return read;
}

}  // namespace

scan_segment_step take_scan_segment(const image_state& image, scan_coding& coding, status_record& verdict,
                                    const marker_segment& segment, piece_cursor& raw_scans, int32_t scan,
                                    const container_piece** raw) {
    if (segment.marker == marker_sos) {
        *raw = piece_at(raw_scans, uint32_t(scan));
        if (*raw) return scan_step_raw;
    }
    if (!parse_coding_segment(image, coding, verdict, segment.marker, int32_t(segment.size), segment.bytes)) {
        return scan_step_failed;
    }
    return segment.marker == marker_sos ? scan_step_coded : scan_step_none;
}

void start_scans_ahead(scans_plan*& plan, scan_encoder& encoder, const image_state& image,
                       const scan_coding& coding, const jpeg_output& output) {
    if (plan) plan->scans = nullptr;
    int32_t threads = encoder.pool ? pool_threads(*encoder.pool) : 1;
    if (threads < 2 || image.whole_file || image.coding_type != coding_progressive || image.has_cut ||
        output.failed) {
        return;
    }
    int64_t blocks = 0;
    for (int32_t c = 0; c < image.component_count; ++c) blocks += image.components[c].block_count;
    if (blocks < 2 * least_split_blocks(encoder)) return;
    if (!plan) plan = new (std::nothrow) scans_plan{};
    if (!plan) return;

    scan_ahead* scans = static_cast<scan_ahead*>(std::malloc(sizeof(scan_ahead) * most_planned_scans));
    if (!scans) return;
    int32_t count = 0;
    bool read = read_scans(image, coding, scans, count);
    int32_t helpers = threads - 1 < count - 1 ? threads - 1 : count - 1;
    for (int32_t h = 1; h <= helpers; ++h) {
        plan->workers[h] = helper_worker(encoder, h);
        if (!plan->workers[h]) read = false;
    }
    if (!read || helpers < 1) {
        std::free(scans);
        return;
    }
    plan->encoder = &encoder;
    plan->image = &image;
    plan->scans = scans;
    plan->scan_count = count;
    plan->limit = output.limit;
    // A helper's scans may come to the whole file's size; pages it does not
    // write cost nothing.
    plan->expected_bytes = size_t(blocks) * 16 + output_least_capacity;
    plan->waited = false;
    start_helper_tasks(*encoder.pool, code_from_back, plan, helpers + 1);
}

bool take_scan_ahead(scans_plan* plan, scan_encoder& encoder, int32_t scan, jpeg_output& output,
                     int32_t* restart_markers) {
    if (!plan || !plan->scans || scan >= plan->scan_count) return false;
    scan_ahead& ahead = plan->scans[scan];
    {
        std::lock_guard<std::mutex> held(plan->claims);
        if (ahead.owner == owner_none) ahead.owner = owner_writer;
        if (ahead.owner != owner_helper) return false;
    }
    // The helpers' scans are all after this one: the writer needs them all.
    if (!plan->waited) {
        wait_helper_tasks(*encoder.pool);
        plan->waited = true;
    }
    // Near the output's limit the scan is coded in line, so that the output
    // fails where one thread's fails.
    if (!ahead.coded || encoder.helper_work_refused ||
        output_length(output) + (ahead.end - ahead.begin) + output_least_capacity > output.limit) {
        return false;
    }
    jpeg_output& coded = plan->workers[ahead.helper]->output;
    write_output_bytes_once(output, coded.data + ahead.begin, ahead.end - ahead.begin);
    *restart_markers = ahead.restart_markers;
    return true;
}

void finish_scans_ahead(scans_plan* plan, scan_encoder& encoder) {
    if (!plan || !plan->scans) return;
    wait_helper_tasks(*encoder.pool);
    std::free(plan->scans);
    plan->scans = nullptr;
}

void free_scans_plan(scans_plan*& plan) {
    delete plan;
    plan = nullptr;
}
