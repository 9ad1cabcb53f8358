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
    summary = image_summary{};
}

void summarize_segment(image_summary& summary, const uint8_t* segment, size_t size) {
    uint8_t marker = segment[1];
    pack_report report;
    if (is_frame_marker(marker) && summary.frame_marker == 0) {
        summary.frame_marker = marker;
        summary.frame_readable = read_container_frame(segment, size, summary.frame, report);
        if (!summary.frame_readable) summary.frame_problem = report.message;
        return;
    }
    if (marker == marker_dri) read_restart_interval(segment, size, summary.restart_interval);
    if (marker == marker_sos) {
        summary_scan scan{};
        scan.restart_interval = summary.restart_interval;
        scan.readable = summary.frame_readable && read_container_scan(segment, size, summary.frame, scan.header, report);
        summary.scans.push_back(scan);
        return;
    }
    if (marker != marker_dht && marker != marker_dqt && marker != marker_dri) {
        std::string name = segment_name(marker);
        summary.other_segments.push_back(name);
    }
}

void summarize_header(image_summary& summary, const uint8_t* header, size_t size) {
    segment_walk walk = start_segment_walk(header, size);
    marker_segment segment;
    while (next_marker_segment(walk, segment) == segment_found && segment.size >= 4) {
        summarize_segment(summary, segment.bytes, segment.size);
    }
}

void print_summary(const image_summary& summary, const uint8_t* extra_restart_markers, size_t extra_length,
                   std::FILE* out) {
    if (summary.frame_marker == 0) {
        std::fprintf(out, "  frame: none found\n");
        return;
    }
    if (!summary.frame_readable) {
        std::fprintf(out, "  frame: %s; %s\n", frame_name(summary.frame_marker).c_str(),
                     summary.frame_problem.c_str());
        return;
    }
    const jpeg_frame& frame = summary.frame;
    std::fprintf(out, "  frame: %s, %d-bit, %d x %d, %d component%s\n", frame_name(frame.marker).c_str(),
                 frame.precision, frame.width, frame.height, frame.component_count,
                 frame.component_count == 1 ? "" : "s");
    for (int32_t c = 0; c < frame.component_count; ++c) {
        const jpeg_component& component = frame.components[c];
        std::fprintf(out, "  component %d: id %d, sampling %dx%d, quantisation table %d, %d x %d blocks (%lld with padding)\n",
                     c + 1, component.id, component.h, component.v, component.quant_table,
                     component.used_blocks_per_row, component.used_block_rows, (long long)component.block_count);
    }
    std::fprintf(out, "  scans: %zu\n", summary.scans.size());
    bool any_restart = false;
    for (size_t s = 0; s < summary.scans.size(); ++s) {
        const summary_scan& scan = summary.scans[s];
        if (!scan.readable) {
            std::fprintf(out, "  scan %zu: unreadable header\n", s + 1);
            continue;
        }
        std::string ids;
        for (int32_t j = 0; j < scan.header.component_count; ++j) {
            if (j) ids += ',';
            ids += std::to_string(frame.components[scan.header.components[j]].id);
        }
        std::fprintf(out, "  scan %zu: component%s %s, spectral %d-%d, approximation %d/%d", s + 1,
                     scan.header.component_count == 1 ? "" : "s", ids.c_str(), scan.header.spectral_start,
                     scan.header.spectral_end, scan.header.approx_high, scan.header.approx_low);
        if (scan.restart_interval) {
            any_restart = true;
            std::fprintf(out, ", restart interval %d", scan.restart_interval);
        }
        if (s < extra_length && extra_restart_markers[s]) {
            std::fprintf(out, ", %d extra restart marker%s", extra_restart_markers[s],
                         extra_restart_markers[s] == 1 ? "" : "s");
        }
        std::fputc('\n', out);
    }
    if (!any_restart) std::fprintf(out, "  restart interval: none\n");
    if (!summary.other_segments.empty()) {
        std::string names;
        for (const std::string& name : summary.other_segments) {
            if (!names.empty()) names += ' ';
            names += name;
        }
        std::fprintf(out, "  other segments: %s\n", names.c_str());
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
        if (cut.units != cut_all_units) phrase += " the last scan codes " + plural(cut.units, "unit", "units") + ",";
        if (cut.kept != cut_keep_all) {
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

void print_recorded_facts(const container_view& view, const char* why, std::FILE* out) {
    for (const std::string& phrase : describe_recorded_facts(view)) {
        std::fprintf(out, "  recorded: %s\n", phrase.c_str());
    }
    if (why && why[0]) std::fprintf(out, "  why: %s\n", why);
}

std::string recorded_facts_note(const uint8_t* container, size_t size, const pack_report& report) {
    container_view view;
    pack_report ignored;
    if (!read_container_view(container, size, view, ignored)) return "";
    std::string line = recorded_facts_line(view);
    if (line.empty()) return "";
    std::string note = "; recorded: " + line;
    if (report.message[0]) {
        note += "; why: ";
        note += report.message;
    }
    return note;
}
