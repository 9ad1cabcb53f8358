/*
 * Turns the fault codes of the JPEG header readers into refusals with a problem kind and a
 * sentence for the user. A frame goes through three stages: its marker is checked for a coding
 * process that can be held, its header is read and checked, and only then is the block geometry
 * derived. A scan header is read against a frame that has already been accepted, so
 * read_container_frame has to succeed first. The problem kinds keep damaged data apart from sound
 * JPEG features that a container does not support.
 */
#include "container/container_rules.h"

bool check_coding_process(uint8_t marker, pack_report& report) {
    switch (marker) {
        case 0xC3:
            return refuse(report, problem_lossless_or_hierarchical,
                          "lossless JPEG (SOF3) is not supported, only DCT-based baseline, extended and "
                          "progressive coding");
        // C5 to C7 mark the differential Huffman frames and DF is EXP; both occur only in
        // hierarchical files.
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xDF:
            return refuse(report, problem_lossless_or_hierarchical,
                          "hierarchical JPEG (marker FF %02X) is not supported, only baseline, extended and "
                          "progressive coding",
                          marker);
        case 0xC9:
        case 0xCA:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF:
        // CC is no frame marker but DAC, the segment that defines arithmetic coding conditions, so
        // a file can be refused at that segment as well as at its frame.
        case 0xCC:
            return refuse(report, problem_arithmetic_coding,
                          "arithmetic coding (marker FF %02X) is not supported, only Huffman coding", marker);
        default:
            return true;
    }
}

bool read_container_frame(const uint8_t* segment, size_t size, jpeg_frame& frame, pack_report& report) {
    // The marker is read before any look at size, so the segment must hold at least its two marker
    // bytes.
    if (!check_coding_process(segment[1], report)) {
        // Clears whatever the caller's frame held before, leaving only the marker to tell which
        // coding process was met.
        frame = jpeg_frame{};
        frame.marker = segment[1];
        return false;
    }
    frame_fault fault = read_frame_header(segment, size, frame);
    int32_t c = 0;
    // The stricter check runs only on a header that was read without fault, so a fault from
    // reading is the one reported.
    if (fault == frame_ok) fault = check_frame_for_container(frame, &c);
    // c is still 0 when the fault came from reading the header, so this refers to the first entry;
    // the component is used only in the messages about a particular component.
    const jpeg_component& component = frame.components[c];
    switch (fault) {
        case frame_ok: break;
        case frame_too_short: return refuse(report, problem_damaged, "the frame header is too short");
        case frame_precision:
            return refuse(report, problem_sample_precision, "%d-bit samples are not supported, only 8-bit samples",
                          frame.precision);
        case frame_too_many_components:
            return refuse(report, problem_too_many_components, "the image has %d components, at most 4 are supported",
                          frame.component_count);
        case frame_no_components: return refuse(report, problem_damaged, "the frame header lists no components");
        // A height of 0 in a JPEG frame header means that a DNL segment gives the number of lines
        // later, so this is reported as an unsupported layout and not as damage, unlike a width of
        // 0.
        case frame_no_height:
            return refuse(report, problem_unsupported_layout,
                          "the image height is given by a DNL marker after the first scan, which a container "
                          "cannot hold");
        case frame_no_width: return refuse(report, problem_damaged, "the frame header gives a width of 0");
        // Components are counted from 1 in the messages, so index 0 is reported as component 1.
        // The repeated identifier below is instead the number stored in the file.
        case frame_sampling:
            return refuse(report, problem_damaged, "component %d has sampling factors %dx%d, outside 1 to 4", c + 1,
                          component.h, component.v);
        case frame_quant_table_number:
            return refuse(report, problem_damaged, "component %d names quantisation table %d", c + 1,
                          component.quant_table);
        case frame_repeated_id:
            return refuse(report, problem_damaged, "two components have the identifier %d", component.id);
    }
    // Comes after the switch because every listed fault has returned by then, so the geometry is
    // worked out only from a frame that passed both checks.
    set_block_geometry(frame);
    return true;
}

bool read_container_scan(const uint8_t* segment, size_t size, const jpeg_frame& frame, jpeg_scan_header& scan,
                         pack_report& report) {
    int32_t slot = 0;
    scan_fault fault = read_scan_header(segment, size, frame, scan_rules_container, scan, &slot);
    // slot starts at 0 and is handed to the reader to name the entry at fault, so id means
    // something only in the two cases that print it, the unknown and the repeated component.
    int32_t id = scan.component_ids[slot];
    switch (fault) {
        case scan_ok: return true;
        case scan_too_short: return refuse(report, problem_damaged, "a scan header is too short");
        case scan_too_many_components:
            return refuse(report, problem_too_many_components, "a scan has %d components, at most 4 are supported",
                          scan.component_count);
        case scan_no_components: return refuse(report, problem_damaged, "a scan header lists no components");
        case scan_more_components_than_frame:
            return refuse(report, problem_damaged, "a scan has %d components, the frame only %d", scan.component_count,
                          frame.component_count);
        case scan_unknown_component:
            return refuse(report, problem_damaged, "a scan names component %d, which the frame lacks", id);
        case scan_repeated_component: return refuse(report, problem_damaged, "a scan names component %d twice", id);
        case scan_table_number: return refuse(report, problem_damaged, "a scan names a Huffman table number above 3");
        case scan_spectral_selection:
            return refuse(report, problem_damaged, "a scan has the spectral selection %d to %d", scan.spectral_start,
                          scan.spectral_end);
        case scan_successive_approximation:
            return refuse(report, problem_damaged, "a scan has the successive approximation bits %d and %d",
                          scan.approx_high, scan.approx_low);
    }
    // Reached only by a value outside the listed cases, since each of those returns; a new
    // scan_fault without a case here would count as accepted.
    return true;
}
