/*
 * Gathers facts about an image from its marker segments, and turns the facts a container records
 * into words. The first half is a running state: start_summary clears it, then segments are fed in
 * file order, since each scan is read against the frame and restart interval seen before it. The
 * second half only reads a container_view and builds strings, as short labels or as full phrases
 * that can be joined into one line.
 */
#include "container/image_summary.h"

#include "container/container_format.h"
#include "jpeg/marker_segments.h"
#include "jpeg/table_segments.h"

std::string frame_name(int32_t marker) {
    switch (marker) {
        case 0xC0: return "baseline (SOF0)";
        case 0xC1: return "extended sequential (SOF1)";
        case 0xC2: return "progressive (SOF2)";
        case 0xC3: return "lossless (SOF3)";
        case 0xC5: return "hierarchical sequential (SOF5)";
        case 0xC6: return "hierarchical progressive (SOF6)";
        case 0xC7: return "hierarchical lossless (SOF7)";
        case 0xC9: return "arithmetic extended sequential (SOF9)";
        case 0xCA: return "arithmetic progressive (SOF10)";
        case 0xCB: return "arithmetic lossless (SOF11)";
        case 0xCD: return "arithmetic hierarchical sequential (SOF13)";
        case 0xCE: return "arithmetic hierarchical progressive (SOF14)";
        case 0xCF: return "arithmetic hierarchical lossless (SOF15)";
        // C4, C8 and CC fall here although they lie among the SOF codes: JPEG uses them for DHT, a
        // reserved extension and DAC. So does 0, the value before any frame header.
        default: return "unknown";
    }
}

namespace {

std::string segment_name(uint8_t marker) {
    char text[16];
    if (marker >= 0xE0 && marker <= 0xEF) {
        std::snprintf(text, sizeof text, "APP%d", marker - 0xE0);
    } else if (marker == 0xFE) {
        return "COM";
    } else if (marker == marker_dqt) {
        return "DQT";
    } else if (marker == marker_dht) {
        return "DHT";
    } else if (marker == marker_dri) {
        return "DRI";
    } else if (marker == marker_dhp) {
        return "DHP";
    } else {
        std::snprintf(text, sizeof text, "FF%02X", marker);
    }
    return text;
}

}  // namespace

void start_summary(image_summary& summary) {
    // The zero frame_marker this leaves is what lets the next frame header be taken as the first,
    // so a summary must be started before segments are fed in.
    summary = image_summary{};
}

void summarize_segment(image_summary& summary, const uint8_t* segment, size_t size) {
    // The size is not checked here: the caller must pass at least the 0xFF and the marker byte.
    uint8_t marker = segment[1];
    pack_report report;
    // Only the first frame header is read. A later one fails this test and ends up in
    // other_segments under its hex name, such as FFC2.
    if (is_frame_marker(marker) && summary.frame_marker == 0) {
        summary.frame_marker = marker;
        summary.frame_readable = read_container_frame(segment, size, summary.frame, report);
        if (!summary.frame_readable) summary.frame_problem = report.message;
        return;
    }
    // The new interval holds for the scans that follow; those already stored keep their own copy.
    if (marker == marker_dri) read_restart_interval(segment, size, summary.restart_interval);
    if (marker == marker_sos) {
        summary_scan scan{};
        scan.restart_interval = summary.restart_interval;
        // A scan header is parsed only against a readable frame. Otherwise the scan is still
        // stored, with readable false, so that the number of scans stays right.
        scan.readable = summary.frame_readable && read_container_scan(segment, size, summary.frame, scan.header, report);
        summary.scans.push_back(scan);
        return;
    }
    // Tables and restart intervals occur in ordinary files and are left out; the rest are listed
    // in order, repeats included.
    if (marker != marker_dht && marker != marker_dqt && marker != marker_dri) {
        std::string name = segment_name(marker);
        summary.other_segments.push_back(name);
    }
}

void summarize_header(image_summary& summary, const uint8_t* header, size_t size) {
    segment_walk walk = start_segment_walk(header, size);
    marker_segment segment;
    // Marker and length take 4 bytes, so a shorter segment ends the walk, and whatever follows it
    // is not summarized.
    while (next_marker_segment(walk, segment) == segment_found && segment.size >= 4) {
        summarize_segment(summary, segment.bytes, segment.size);
    }
}

namespace {

std::string plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

size_t piece_bytes(const std::vector<container_piece>& pieces) {
    size_t total = 0;
    for (const container_piece& piece : pieces) total += piece.size;
    return total;
}

}  // namespace

std::string recorded_facts_in_short(const container_view& view) {
    // The whole-file case comes first and alone: the recorded facts are not looked at.
    if (view.whole_file) return "whole file";
    const recorded_facts& facts = view.facts;
    std::string words;
    auto add = [&words](const std::string& word) {
        if (!words.empty()) words += ", ";
        words += word;
    };
    if (facts.has_cut) add("cut short");
    if (!facts.raw_scans.empty()) {
        std::string numbers;
        for (const container_piece& piece : facts.raw_scans) {
            if (!numbers.empty()) numbers += ',';
            // Indices count from 0 and the text from 1: pieces with indices 1 and 2 give "raw
            // scans 2,3".
            numbers += std::to_string(piece.index + 1);
        }
        add((facts.raw_scans.size() == 1 ? "raw scan " : "raw scans ") + numbers);
    }
    if (!facts.gaps.empty()) add("gaps");
    if (facts.eob_rule != 0) add("end-of-band rule");
    return words;
}

std::vector<std::string> describe_recorded_facts(const container_view& view) {
    std::vector<std::string> phrases;
    if (view.whole_file) {
        phrases.push_back("the whole file kept as it is (" + plural(view.file_size, "byte", "bytes") + ")");
        return phrases;
    }
    const recorded_facts& facts = view.facts;
    // Only this rule has a phrase, whereas the short form names any nonzero rule; a new rule needs
    // its own branch here.
    if (facts.eob_rule == eob_rule_correction_bit_limit) {
        phrases.push_back("end-of-band runs end where more than " + std::to_string(correction_bit_limit) +
                          " correction bits are pending (libjpeg's rule)");
    }
    if (!facts.gaps.empty()) {
        phrases.push_back(plural(piece_bytes(facts.gaps), "byte", "bytes") + " between segments in " +
                          plural(facts.gaps.size(), "place", "places"));
    }
    if (!facts.raw_scans.empty()) {
        std::string numbers;
        for (const container_piece& piece : facts.raw_scans) {
            if (!numbers.empty()) numbers += ',';
            numbers += std::to_string(piece.index + 1);
        }
        phrases.push_back((facts.raw_scans.size() == 1 ? "scan " : "scans ") + numbers + " kept as raw bytes (" +
                          plural(piece_bytes(facts.raw_scans), "byte", "bytes") + ")");
    }
    if (facts.has_cut) {
        const container_cut& cut = facts.cut;
        std::string phrase = "cut short:";
        // With 5 units, 1000 bytes kept and a tail of 3, the phrase becomes "cut short: the last
        // scan codes 5 units, the file ends after 1003 bytes (the last 3 bytes kept as they are)".
        if (cut.units != cut_all_units) phrase += " the last scan codes " + plural(cut.units, "unit", "units") + ",";
        if (cut.kept != cut_keep_all) {
            // The tail follows the kept part of the rebuild, so the file's length is the sum of
            // both.
            phrase += " the file ends after " + plural(size_t(cut.kept) + cut.tail_size, "byte", "bytes");
        } else {
            phrase += " the rebuild is kept whole";
        }
        if (cut.tail_size) phrase += " (the last " + plural(cut.tail_size, "byte", "bytes") + " kept as they are)";
        phrases.push_back(phrase);
    }
    return phrases;
}

std::string recorded_facts_line(const container_view& view) {
    std::string line;
    for (const std::string& phrase : describe_recorded_facts(view)) {
        if (!line.empty()) line += "; ";
        line += phrase;
    }
    return line;
}

