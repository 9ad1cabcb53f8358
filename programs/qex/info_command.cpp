// qex info: describes a JPEG file or a packed file, as text or (--json) as
// one JSON document. Batch streams give their segments
// (qex/inspected_items.h).
#include <cstdio>
#include <cstdlib>

#include "qex/commands.h"
#include "qex/file_access.h"
#include "qex/file_runner.h"
#include "qex/inspected_items.h"
#include "qex/json_text.h"
#include "qex/pack_pipeline.h"
#include "qex/packed_form.h"
#include "compact/compact_level.h"
#include "container/container_view.h"
#include "container/image_summary.h"
#include "converter/convert.h"
#include "packer/jpeg_structure.h"
#include "packer/rebuild_proof.h"

namespace {

// What info tells of one file, gathered once for either way of showing it.
struct file_description {
    std::string name;
    bool packed;  // a packed file; else a JPEG file (or bytes that are none)
    size_t size;
    // A packed file: its form, or why it is none qex reads.
    bool form_known;
    std::string form_problem;
    packed_facts facts;
    bool layout_readable;
    std::string layout_problem;
    int32_t container_version;
    bool whole_file;
    // The image: from the container's header or the JPEG file's segments.
    bool has_summary;
    image_summary summary;
    std::vector<uint8_t> extra_restart_markers;  // per scan
    bool has_padding;
    int32_t padding_bit;  // -1: not stored
    bool has_trailing;
    size_t trailing_size;
    bool has_recorded;
    std::vector<std::string> recorded;
    std::string why;
    // The verdict: the packed file converts to a rebuilt_size-byte JPEG file
    // that matches what it states, or the JPEG file packs into
    // packed_size bytes (through a container of container_size); or why not.
    bool ok;
    std::string problem;
    size_t rebuilt_size;
    size_t container_size;
    size_t packed_size;
};

void take_view(file_description& d, const container_view& view) {
    d.whole_file = view.whole_file;
    d.has_recorded = true;
    d.recorded = describe_recorded_facts(view);
    d.extra_restart_markers.assign(view.extra_restart_markers, view.extra_restart_markers + view.extra_restart_length);
    if (!view.whole_file) {
        d.has_padding = true;
        d.padding_bit = view.padding_bit;
    }
}

void describe_packed_file(const std::vector<uint8_t>& data, int32_t threads, file_description& d) {
    d.packed = true;
    byte_span container{};
    d.form_known = container_of_packed_file(byte_span{data.data(), data.size()}, threads, container, d.facts,
                                            d.form_problem);
    if (!d.form_known) return;
    container_view view;
    pack_report report;
    d.layout_readable = read_container_view(container.data, container.size, view, report);
    if (d.layout_readable) {
        d.container_version = view.version;
        take_view(d, view);
        if (!view.whole_file) {
            d.has_summary = true;
            start_summary(d.summary);
            summarize_header(d.summary, view.header, view.header_size);
            d.has_trailing = true;
            d.trailing_size = view.trailing_size;
        }
    } else {
        d.layout_problem = report.message;
    }
    conversion_result result = convert_packed_container(d.facts, container);
    d.ok = !failed(result.verdict);
    if (!d.ok) {
        d.problem = result.verdict.message;
        return;
    }
    d.rebuilt_size = size_t(result.jpeg_size);
    d.ok = rebuilt_jpeg_matches(d.facts, byte_span{result.jpeg, d.rebuilt_size}, d.problem);
}

void describe_jpeg(const std::vector<uint8_t>& data, int32_t threads, file_description& d) {
    jpeg_structure structure;
    pack_report report;
    const bool complete = read_jpeg_structure(data.data(), data.size(), structure, report);
    std::vector<uint8_t> storage;
    byte_span packed{};
    conversion_notes notes;
    d.ok = pack_jpeg_file(byte_span{data.data(), data.size()}, form_compact, threads, compact_level_default, storage,
                          packed, d.container_size, notes, d.problem);
    d.packed_size = packed.size;
    if (!d.ok && structure.segments.empty()) return;
    d.has_summary = true;
    start_summary(d.summary);
    for (const jpeg_segment& segment : structure.segments) {
        summarize_segment(d.summary, data.data() + segment.offset, segment.size);
    }
    container_view view{};
    if (d.ok && read_container_view(this_thread_work().packed.data, d.container_size, view, report)) {
        take_view(d, view);
        d.why = notes.why;
    }
    if (complete) {
        d.has_trailing = true;
        d.trailing_size = data.size() - structure.trailing_begin;
    }
}

void describe(const inspected_item& item, int32_t threads, file_description& d) {
    d = file_description{};
    d.name = item.name;
    d.size = item.data.size();
    if (looks_like_packed_file(byte_span{item.data.data(), item.data.size()})) {
        describe_packed_file(item.data, threads, d);
    } else {
        describe_jpeg(item.data, threads, d);
    }
}

std::string saving_text(size_t jpeg, size_t packed) {
    char text[64];
    if (packed > jpeg || jpeg == 0) {
        std::snprintf(text, sizeof text, "%zu bytes larger than the JPEG file", packed - jpeg);
    } else {
        std::snprintf(text, sizeof text, "saving %.1f%%", 100.0 * double(jpeg - packed) / double(jpeg));
    }
    return text;
}

// The description as text, as `qex info` prints it.
std::string description_text(const file_description& d) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (!out) return "qex: cannot hold the description in memory\n";
    auto print_image = [&] {
        if (d.has_summary) print_summary(d.summary, d.extra_restart_markers.data(), d.extra_restart_markers.size(), out);
        if (d.has_padding) {
            if (d.padding_bit < 0) {
                std::fprintf(out, "  padding bit: not stored (1)\n");
            } else {
                std::fprintf(out, "  padding bit: %d\n", d.padding_bit & 1);
            }
        }
        if (d.has_trailing) std::fprintf(out, "  bytes after the end of the image: %zu\n", d.trailing_size);
    };
    auto print_recorded = [&] {
        for (const std::string& phrase : d.recorded) std::fprintf(out, "  recorded: %s\n", phrase.c_str());
        if (!d.why.empty()) std::fprintf(out, "  why: %s\n", d.why.c_str());
    };
    if (d.packed) {
        std::fprintf(out, "%s: packed file, %zu bytes\n", escaped_name(d.name).c_str(), d.size);
        if (!d.form_known) {
            std::fprintf(out, "  form: %s\n", d.form_problem.c_str());
        } else {
            std::fprintf(out, "  form: %s\n", describe_form(d.facts).c_str());
            if (d.facts.form == form_plain_container) {
                std::fprintf(out, "  checksum: none; a damaged plain container can convert to a different JPEG file\n");
            } else {
                const compact_file_facts& facts = d.facts.compact;
                std::fprintf(out, "  JPEG file: %llu bytes, XXH3-64 %016llx\n", (unsigned long long)facts.jpeg_size,
                             (unsigned long long)facts.jpeg_hash);
                if (d.size <= facts.jpeg_size) {
                    std::fprintf(out, "  saving: %.1f%% of the JPEG file\n",
                                 100.0 * double(facts.jpeg_size - d.size) / double(facts.jpeg_size));
                } else {
                    std::fprintf(out, "  saving: none, %llu bytes larger than the JPEG file\n",
                                 (unsigned long long)(d.size - facts.jpeg_size));
                }
                std::fprintf(out, "  bands: %u (%zu bytes of coded coefficients); other parts: %u bytes, %u through zstd\n",
                             facts.band_count, facts.band_bytes, facts.skeleton_size, facts.skeleton_packed_size);
            }
            if (d.layout_readable) {
                std::fprintf(out, "  container format version: %d\n", d.container_version);
                print_image();
                print_recorded();
            } else {
                std::fprintf(out, "  layout: %s\n", d.layout_problem.c_str());
            }
            if (d.ok) {
                std::fprintf(out, "  converts: yes, to a %zu-byte JPEG file\n", d.rebuilt_size);
            } else {
                std::fprintf(out, "  converts: no: %s\n", d.problem.c_str());
            }
        }
    } else {
        std::fprintf(out, "%s: %zu bytes\n", escaped_name(d.name).c_str(), d.size);
        if (d.has_summary) print_image();
        if (d.ok) {
            std::fprintf(out, "  packs: yes, into a %zu-byte compact file (%s), through a %zu-byte container that "
                         "rebuilds it exactly\n",
                         d.packed_size, saving_text(d.size, d.packed_size).c_str(), d.container_size);
            print_recorded();
        } else {
            std::fprintf(out, "  packs: no: %s\n", d.problem.c_str());
        }
    }
    std::fclose(out);
    std::string description(text, size);
    std::free(text);
    return description;
}

std::string json_list(const std::vector<std::string>& items) {
    std::string array = "[";
    for (const std::string& item : items) json_element(array, json_quoted(item));
    return array + "]";
}

// The frame, its components, the scans and the other segments.
void add_image_json(const file_description& d, std::string& object) {
    const image_summary& summary = d.summary;
    json_field(object, "other_segments", json_list(summary.other_segments));
    if (summary.frame_marker == 0) {
        json_field(object, "frame", std::string("null"));
        return;
    }
    std::string frame = "{";
    json_string_field(frame, "type", frame_name(summary.frame_marker));
    json_field(frame, "marker", int(summary.frame_marker));
    json_field(frame, "readable", summary.frame_readable);
    if (!summary.frame_readable) {
        json_string_field(frame, "problem", summary.frame_problem);
        json_field(object, "frame", frame + "}");
        return;
    }
    const jpeg_frame& f = summary.frame;
    json_field(frame, "precision", int(f.precision));
    json_field(frame, "width", int(f.width));
    json_field(frame, "height", int(f.height));
    std::string components = "[";
    for (int32_t c = 0; c < f.component_count; ++c) {
        const jpeg_component& k = f.components[c];
        std::string component = "{";
        json_field(component, "id", int(k.id));
        json_field(component, "sampling", "[" + std::to_string(k.h) + "," + std::to_string(k.v) + "]");
        json_field(component, "quantisation_table", int(k.quant_table));
        json_field(component, "blocks",
                   "[" + std::to_string(k.used_blocks_per_row) + "," + std::to_string(k.used_block_rows) + "]");
        json_field(component, "blocks_with_padding", int64_t(k.block_count));
        json_element(components, component + "}");
    }
    json_field(frame, "components", components + "]");
    json_field(object, "frame", frame + "}");
    std::string scans = "[";
    for (size_t s = 0; s < summary.scans.size(); ++s) {
        const summary_scan& scan = summary.scans[s];
        std::string entry = "{";
        json_field(entry, "readable", scan.readable);
        if (scan.readable) {
            std::string ids = "[";
            for (int32_t j = 0; j < scan.header.component_count; ++j) {
                json_element(ids, std::to_string(f.components[scan.header.components[j]].id));
            }
            json_field(entry, "components", ids + "]");
            json_field(entry, "spectral",
                       "[" + std::to_string(scan.header.spectral_start) + "," + std::to_string(scan.header.spectral_end) + "]");
            json_field(entry, "approximation",
                       "[" + std::to_string(scan.header.approx_high) + "," + std::to_string(scan.header.approx_low) + "]");
            json_field(entry, "restart_interval", int(scan.restart_interval));
            json_field(entry, "extra_restart_markers",
                       int(s < d.extra_restart_markers.size() ? d.extra_restart_markers[s] : 0));
        }
        json_element(scans, entry + "}");
    }
    json_field(object, "scans", scans + "]");
}

// The description as one JSON object.
std::string description_json(const file_description& d) {
    std::string object = "{";
    json_string_field(object, "name", d.name);
    std::string kind = !d.packed ? "jpeg" : !d.form_known ? "unknown"
                                          : d.facts.form == form_compact ? "compact" : "container";
    json_string_field(object, "kind", kind);
    json_field(object, "size", uint64_t(d.size));
    if (d.packed && !d.form_known) {
        json_string_field(object, "problem", d.form_problem);
        return object + "}";
    }
    if (d.packed) {
        json_string_field(object, "form", describe_form(d.facts));
        if (d.facts.form == form_compact) {
            const compact_file_facts& facts = d.facts.compact;
            json_field(object, "format_version", int(facts.version));
            json_field(object, "level", int(facts.level));
            json_field(object, "jpeg_size", uint64_t(facts.jpeg_size));
            if (facts.jpeg_size) {
                json_fraction_field(object, "saving",
                                    (double(facts.jpeg_size) - double(d.size)) / double(facts.jpeg_size));
            }
            char hash[24];
            std::snprintf(hash, sizeof hash, "%016llx", (unsigned long long)facts.jpeg_hash);
            json_string_field(object, "xxh3_64", hash);
            json_field(object, "container_size", uint64_t(facts.container_size));
            json_field(object, "bands", uint64_t(facts.band_count));
            json_field(object, "band_bytes", uint64_t(facts.band_bytes));
            json_field(object, "skeleton_size", uint64_t(facts.skeleton_size));
            json_field(object, "skeleton_packed_size", uint64_t(facts.skeleton_packed_size));
        } else {
            json_field(object, "format_version", int(d.container_version));
        }
        if (!d.layout_readable) json_string_field(object, "layout_problem", d.layout_problem);
        if (d.layout_readable) json_field(object, "container_version", int(d.container_version));
    }
    if (d.has_summary) add_image_json(d, object);
    if (d.has_padding) {
        json_field(object, "padding_bit", d.padding_bit < 0 ? std::string("null") : std::to_string(d.padding_bit & 1));
    }
    if (d.has_trailing) json_field(object, "trailing_bytes", uint64_t(d.trailing_size));
    if (d.has_recorded) {
        json_field(object, "whole_file", d.whole_file);
        json_field(object, "recorded", json_list(d.recorded));
        if (!d.why.empty()) json_string_field(object, "why", d.why);
    }
    if (d.packed) {
        json_field(object, "converts", d.ok);
        if (d.ok) json_field(object, "rebuilt_size", uint64_t(d.rebuilt_size));
    } else {
        json_field(object, "packs", d.ok);
        if (d.ok) {
            json_field(object, "packed_size", uint64_t(d.packed_size));
            json_fraction_field(object, "saving", (double(d.size) - double(d.packed_size)) / double(d.size));
            json_field(object, "container_size", uint64_t(d.container_size));
        }
    }
    if (!d.ok) json_string_field(object, "problem", d.problem);
    return object + "}";
}

// One file of the run, from its reading to its description.
struct info_job {
    inspected_item item;
    bool described;  // it packs, or converts
    std::string text;  // the description
};

struct info_run {
    const command_options* options;
    inspection_source source;
    run_report* report;
    std::vector<info_job> jobs;  // by slot
    bool first;
};

bool read_file(void* context, size_t /*item*/, size_t slot, size_t& memory) {
    info_run& run = *static_cast<info_run*>(context);
    info_job& job = run.jobs[slot];
    job.text.clear();
    job.described = false;
    if (!next_inspected_item(run.source, job.item)) return false;
    memory = job.item.read ? inspection_memory(job.item.data) : 0;
    if (job.item.read && !fits_memory_budget(memory, job.item.error)) {
        job.item.read = false;
        memory = 0;
    }
    return true;
}

// Describes the file into job.text.
void describe_file(void* context, size_t slot, int32_t threads) {
    info_run& run = *static_cast<info_run*>(context);
    info_job& job = run.jobs[slot];
    if (!job.item.read) return;
    set_conversion_threads(this_thread_work().conversion, threads);
    file_description description;
    describe(job.item, threads, description);
    job.described = description.ok;
    job.text = run.options->json ? description_json(description) : description_text(description);
    std::vector<uint8_t>().swap(job.item.data);
}

bool print_description(void* context, size_t /*item*/, size_t slot) {
    info_run& run = *static_cast<info_run*>(context);
    info_job& job = run.jobs[slot];
    const bool json = run.options->json;
    if (!job.item.read) {
        report_problem(*run.report, job.item.name, job.item.error);
        count_failed(*run.report, 0);
        if (!json) return true;
        std::string object = "{";
        json_string_field(object, "name", job.item.name);
        json_string_field(object, "error", job.item.error);
        job.text = object + "}";
    }
    if (json) {
        std::fputs(run.first ? "\n" : ",\n", stdout);
    } else if (!run.first) {
        std::fputc('\n', stdout);
    }
    run.first = false;
    std::fwrite(job.text.data(), 1, job.text.size(), stdout);
    std::fflush(stdout);
    if (!job.item.read) return true;
    if (job.described) {
        count_done(*run.report, job.item.data.size(), 0);
    } else {
        count_failed(*run.report, job.item.data.size());
    }
    return true;
}

bool source_ready(void* context, size_t /*item*/) { return inspection_ready(static_cast<info_run*>(context)->source); }

}  // namespace

int run_info(const command_options& options) {
    std::vector<input_name> inputs;
    run_report report;
    if (!start_run(options, any_extensions, inputs, report) && !options.json) return run_status(report);
    // The output is the standard output's: no progress line, no summary.
    hush_report(report);
    info_run run{&options, {}, &report, {}, true};
    start_inspection(run.source, inputs, options.has_batch ? options.batch : "", input_limit());
    if (options.json) std::fputs("{\"files\":[", stdout);
    const ordered_settings settings = file_run_settings(options, run.source.items);
    run.jobs.resize(ordered_slots(settings));
    run_in_order(settings, ordered_steps{&run, read_file, describe_file, print_description, source_ready,
                                         release_thread_memory});
    end_inspection(run.source);
    if (options.json) std::fputs(run.first ? "]}\n" : "\n]}\n", stdout);
    return run_status(report);
}
