// qex info: describes a JPEG file or a packed file, as text or (--json) as
// one JSON document. Batch streams give their segments
// (qex/inspected_items.h); a qex stream is described from its records
// (qex/stream_items.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qex/commands.h"
#include "qex/file_access.h"
#include "qex/file_runner.h"
#include "qex/inspected_items.h"
#include "qex/json_text.h"
#include "qex/library_calls.h"
#include "qex/stream_items.h"

namespace {

// What info tells of one file: the library's record.
struct file_description {
    // Kept as given, without escaping: the text form passes it through escaped_name, the JSON form
    // through the JSON quoting, and a name escaped beforehand would come out changed twice.
    std::string name;
    bool packed;  // a packed file; else a JPEG file (or bytes that are none)
    bool ok;      // it converts to the JPEG file it states, or packs
    // Starts zeroed and is filled by qex_inspect. It is read after a failed inspection too, as its
    // flags (has_image, container_readable, layout_readable) tell which of the other fields mean
    // something and `problem` tells what went wrong.
    qex_info info;
};

// Tells whether whole_file, recorded and why may be shown. These describe a container. A packed
// file has one as soon as its layout reads, even if it does not convert; a JPEG file only gets one
// by being packed, so there the packing must have worked as well.
bool has_recorded(const qex_info& info) {
    return info.kind == QEX_KIND_JPEG ? info.works && info.layout_readable : info.layout_readable;
}

// Words for the gain of a packing, made to stand inside brackets in a longer line. For 1520114
// bytes packed into 1093080 the difference is 427034, which gives "saving 28.1%". Equal sizes give
// "saving 0.0%".
std::string saving_text(size_t jpeg, size_t packed) {
    // Room for the longest case: a 20-digit count and the 32 characters after it, with the closing
    // zero, take 53 bytes.
    char text[64];
    // The sizes are unsigned, so the larger one must be known before subtracting, or the
    // difference would wrap to a huge number. A JPEG size of 0 is sent this way too, which keeps
    // it from being the divisor below.
    if (packed > jpeg || jpeg == 0) {
        std::snprintf(text, sizeof text, "%zu bytes larger than the JPEG file", packed - jpeg);
    } else {
        std::snprintf(text, sizeof text, "saving %.1f%%", 100.0 * double(jpeg - packed) / double(jpeg));
    }
    return text;
}

// The frame, components, scans and other segments, indented.
void print_image(const qex_info& info, std::FILE* out) {
    // Marker 0 stands for no frame at all. The components and scans depend on a frame, so the
    // description of the image ends here.
    if (info.frame_marker == 0) {
        std::fprintf(out, "  frame: none found\n");
        return;
    }
    // A frame was found, so it has a name, but its header did not read. Size, precision and
    // components are not printed then, only the reason.
    if (!info.frame_readable) {
        std::fprintf(out, "  frame: %s; %s\n", info.frame_name, info.frame_problem);
        return;
    }
    std::fprintf(out, "  frame: %s, %d-bit, %d x %d, %d component%s\n", info.frame_name, info.precision, info.width,
                 info.height, info.component_count, info.component_count == 1 ? "" : "s");
    // Components and scans are numbered from 1 for the reader, while the arrays start at 0. The id
    // printed beside the number is the one the file itself gives, and it need not be the same.
    for (int c = 0; c < info.component_count; ++c) {
        const qex_component_info& component = info.components[c];
        // The block count in brackets is a field of its own, not the product of the two numbers
        // before it, as it takes in the padding blocks.
        std::fprintf(out, "  component %d: id %d, sampling %dx%d, quantisation table %d, %d x %d blocks (%lld with padding)\n",
                     c + 1, component.id, component.h_sampling, component.v_sampling, component.quant_table,
                     component.blocks_per_row, component.block_rows, (long long)component.block_count);
    }
    std::fprintf(out, "  scans: %zu\n", info.scan_count);
    // Restart intervals are told scan by scan. This remembers whether any scan had one, so that a
    // single line says "none" for the whole file in place of a remark on every scan.
    bool any_restart = false;
    for (size_t s = 0; s < info.scan_count; ++s) {
        const qex_scan_info& scan = info.scans[s];
        // An unreadable header leaves no fields to print, but the scan keeps its line and its
        // number, so the scans after it are still counted as they stand in the file.
        if (!scan.readable) {
            std::fprintf(out, "  scan %zu: unreadable header\n", s + 1);
            continue;
        }
        // Joins the ids with commas and no spaces: components 1, 2 and 3 give "1,2,3".
        std::string ids;
        for (int j = 0; j < scan.component_count; ++j) {
            if (j) ids += ',';
            ids += std::to_string(scan.component_ids[j]);
        }
        // The line is left open here because the restart interval and the extra markers are added
        // only where there are some; the newline after them closes it. A full line reads "scan 1:
        // components 1,2,3, spectral 0-63, approximation 0/0, restart interval 8".
        std::fprintf(out, "  scan %zu: component%s %s, spectral %d-%d, approximation %d/%d", s + 1,
                     scan.component_count == 1 ? "" : "s", ids.c_str(), scan.spectral_start, scan.spectral_end,
                     scan.approx_high, scan.approx_low);
        if (scan.restart_interval) {
            any_restart = true;
            std::fprintf(out, ", restart interval %d", scan.restart_interval);
        }
        if (scan.extra_restart_markers) {
            std::fprintf(out, ", %d extra restart marker%s", scan.extra_restart_markers,
                         scan.extra_restart_markers == 1 ? "" : "s");
        }
        std::fputc('\n', out);
    }
    if (!any_restart) std::fprintf(out, "  restart interval: none\n");
    if (info.other_segments[0]) std::fprintf(out, "  other segments: %s\n", info.other_segments);
}

// The description as text, as `qex info` prints it.
std::string description_text(const file_description& d) {
    const qex_info& info = d.info;
    char* text = nullptr;
    size_t size = 0;
    // Printing into memory lets a worker thread make the whole text while print_description later
    // writes it in the order of the inputs. The stream owns a buffer that grows as needed; `text`
    // and `size` are not to be read until the stream is flushed or closed, and the buffer is then
    // ours to free.
    std::FILE* out = open_memstream(&text, &size);
    if (!out) return "qex: cannot hold the description in memory\n";
    // The details and the recorded facts are separate steps because the two kinds of file order
    // them differently: a packed file prints one right after the other, a JPEG file puts the
    // "packs" line between them.
    auto print_details = [&] {
        if (info.has_image) print_image(info, out);
        if (info.has_padding_bit) {
            // A negative value means the bit is not stored, and the line shows 1 for it. The JSON
            // form writes null in the same case.
            if (info.padding_bit < 0) {
                std::fprintf(out, "  padding bit: not stored (1)\n");
            } else {
                std::fprintf(out, "  padding bit: %d\n", info.padding_bit);
            }
        }
        if (info.has_trailing_size) {
            std::fprintf(out, "  bytes after the end of the image: %llu\n", (unsigned long long)info.trailing_size);
        }
    };
    auto print_recorded = [&] {
        for (size_t i = 0; i < info.recorded_count; ++i) std::fprintf(out, "  recorded: %s\n", info.recorded[i]);
        // An empty reason means there is none to give, and the line is dropped.
        if (info.why[0]) std::fprintf(out, "  why: %s\n", info.why);
        for (size_t i = 0; i < info.embedded_count; ++i) {
            const qex_embedded_info& image = info.embedded[i];
            std::fprintf(out, "  embedded: %s at byte %llu, %llu bytes", image.kind, (unsigned long long)image.offset,
                         (unsigned long long)image.size);
            // Only a packed file has packed sizes for its embedded images. There a size of 0 does
            // not mean an empty result but an image whose bytes equal those of an earlier one, so
            // it is put in words.
            if (d.packed) {
                if (image.packed_size) {
                    std::fprintf(out, ", packed into %llu bytes", (unsigned long long)image.packed_size);
                } else {
                    std::fprintf(out, ", the same bytes as an image before it");
                }
            }
            std::fprintf(out, "\n");
        }
    };
    const size_t input_size = size_t(info.input_size);
    if (d.packed) {
        std::fprintf(out, "%s: packed file, %zu bytes\n", escaped_name(d.name).c_str(), input_size);
        // If the container cannot be read, nothing else in the record describes the file, so the
        // problem takes the place of the form and no line on converting follows.
        if (!info.container_readable) {
            std::fprintf(out, "  form: %s\n", info.problem);
        } else {
            std::fprintf(out, "  form: %s\n", describe_form(info).c_str());
            // A plain container holds no checksum to compare with, so the text says so before a
            // later "converts: yes" could be taken for proof. The other branch may use the JPEG
            // size and checksum, which the compact form states.
            if (info.kind == QEX_KIND_CONTAINER) {
                std::fprintf(out, "  checksum: none; a damaged plain container can convert to a different JPEG file\n");
            } else {
                std::fprintf(out, "  JPEG file: %llu bytes, XXH3-64 %016llx\n", (unsigned long long)info.jpeg_size,
                             (unsigned long long)info.checksum);
                // Compared before subtracting, because both sizes are unsigned. The order also
                // covers the division: a stated JPEG size of 0 is smaller than any file with bytes
                // in it and goes to the other branch.
                if (info.input_size <= info.jpeg_size) {
                    std::fprintf(out, "  saving: %.1f%% of the JPEG file\n",
                                 100.0 * double(info.jpeg_size - info.input_size) / double(info.jpeg_size));
                } else {
                    std::fprintf(out, "  saving: none, %llu bytes larger than the JPEG file\n",
                                 (unsigned long long)(info.input_size - info.jpeg_size));
                }
                std::fprintf(out, "  bands: %u (%llu bytes of coded coefficients); other parts: %u bytes, %u through zstd\n",
                             info.band_count, (unsigned long long)info.band_bytes, info.skeleton_size,
                             info.skeleton_packed_size);
            }
            // An unreadable layout hides the image details and the recorded facts but does not end
            // the description: whether the file converts is told below in either case.
            if (info.layout_readable) {
                std::fprintf(out, "  container format version: %d\n", info.container_version);
                print_details();
                print_recorded();
            } else {
                std::fprintf(out, "  layout: %s\n", info.layout_problem);
            }
            if (d.ok) {
                std::fprintf(out, "  converts: yes, to a %llu-byte JPEG file\n", (unsigned long long)info.rebuilt_size);
            } else {
                std::fprintf(out, "  converts: no: %s\n", info.problem);
            }
        }
    } else {
        std::fprintf(out, "%s: %zu bytes\n", escaped_name(d.name).c_str(), input_size);
        // The details come before the verdict, so a JPEG file that does not pack still shows its
        // frame and scans, which often explain the reason that follows.
        print_details();
        if (d.ok) {
            std::fprintf(out, "  packs: yes, into a %llu-byte compact file (%s), through a %llu-byte container that "
                         "rebuilds it exactly\n",
                         (unsigned long long)info.packed_size, saving_text(input_size, size_t(info.packed_size)).c_str(),
                         (unsigned long long)info.container_size);
            // Recorded facts belong to the container made while packing, so they are printed only
            // for a file that packs.
            print_recorded();
        } else {
            std::fprintf(out, "  packs: no: %s\n", info.problem);
        }
    }
    // Closing comes before the buffer is used: it flushes what is still pending and sets `text`
    // and `size` to their final values.
    std::fclose(out);
    // Copied by length, so the description does not depend on a closing zero, and the buffer can
    // be freed right after.
    std::string description(text, size);
    std::free(text);
    return description;
}

// The words of a list the record joins with spaces (segment names have
// none).
std::string json_words(const char* words) {
    std::string array = "[";
    // Takes one word per round: "APP0 DQT" gives the elements APP0 and DQT. An empty list never
    // enters the loop and gives an empty array.
    for (const char* at = words; *at;) {
        const char* end = std::strchr(at, ' ');
        if (!end) end = at + std::strlen(at);
        json_element(array, json_quoted(std::string(at, end)));
        // Steps over a space but stays on the closing zero, which ends the loop. Going one further
        // after the last word would read past the end of the string.
        at = *end ? end + 1 : end;
    }
    return array + "]";
}

// Unlike the segment names, the recorded facts arrive as separate strings, so phrases with spaces
// in them stay whole as one element each.
std::string json_phrases(const qex_info& info) {
    std::string array = "[";
    for (size_t i = 0; i < info.recorded_count; ++i) json_element(array, json_quoted(info.recorded[i]));
    return array + "]";
}

// Keeps two numbers that belong together in one array, first the horizontal or starting value:
// sampling 2x1 becomes the pair 2, 1, and a spectral range of 0-63 the pair 0, 63.
std::string json_pair(int first, int second) {
    std::string pair = "[";
    json_element(pair, std::to_string(first));
    json_element(pair, std::to_string(second));
    return pair + "]";
}

// The frame, its components, the scans and the other segments.
void add_image_json(const qex_info& info, std::string& object) {
    // Written first, since both early returns below leave the function and the segments are worth
    // telling even without a usable frame.
    json_field(object, "other_segments", json_words(info.other_segments));
    if (info.frame_marker == 0) {
        // json_field puts a string in as finished JSON, so this is the bare word null;
        // json_string_field would make it a quoted text. The std::string is spelled out because a
        // plain literal converts to bool more readily than to a string when overloads are chosen.
        json_field(object, "frame", std::string("null"));
        return;
    }
    std::string frame = "{";
    json_string_field(frame, "type", info.frame_name);
    json_field(frame, "marker", info.frame_marker);
    // The comparison turns the library's number into a bool, so that the document says true or
    // false and not 1 or 0.
    json_field(frame, "readable", info.frame_readable != 0);
    if (!info.frame_readable) {
        json_string_field(frame, "problem", info.frame_problem);
        // Each object or array is closed at the moment it is added to the one around it, so a part
        // that returns early has to close its own, as here.
        json_field(object, "frame", frame + "}");
        return;
    }
    json_field(frame, "precision", info.precision);
    json_field(frame, "width", info.width);
    json_field(frame, "height", info.height);
    std::string components = "[";
    for (int c = 0; c < info.component_count; ++c) {
        const qex_component_info& k = info.components[c];
        std::string component = "{";
        json_field(component, "id", k.id);
        json_field(component, "sampling", json_pair(k.h_sampling, k.v_sampling));
        json_field(component, "quantisation_table", k.quant_table);
        json_field(component, "blocks", json_pair(k.blocks_per_row, k.block_rows));
        json_field(component, "blocks_with_padding", int64_t(k.block_count));
        json_element(components, component + "}");
    }
    json_field(frame, "components", components + "]");
    json_field(object, "frame", frame + "}");
    std::string scans = "[";
    for (size_t s = 0; s < info.scan_count; ++s) {
        const qex_scan_info& scan = info.scans[s];
        std::string entry = "{";
        // Every scan gets an entry, and one with an unreadable header holds nothing but this
        // field. The place in the array therefore still gives the scan's number, less one.
        json_field(entry, "readable", scan.readable != 0);
        if (scan.readable) {
            std::string ids = "[";
            for (int j = 0; j < scan.component_count; ++j) json_element(ids, std::to_string(scan.component_ids[j]));
            json_field(entry, "components", ids + "]");
            json_field(entry, "spectral", json_pair(scan.spectral_start, scan.spectral_end));
            json_field(entry, "approximation", json_pair(scan.approx_high, scan.approx_low));
            json_field(entry, "restart_interval", scan.restart_interval);
            json_field(entry, "extra_restart_markers", scan.extra_restart_markers);
        }
        json_element(scans, entry + "}");
    }
    // Scans stand beside the frame in the file's object, not inside it, so they are missing when
    // the frame is absent or unreadable.
    json_field(object, "scans", scans + "]");
}

// The description as one JSON object.
std::string description_json(const file_description& d) {
    const qex_info& info = d.info;
    std::string object = "{";
    json_string_field(object, "name", d.name);
    // The order of the tests matters: info.kind is consulted only once the container has been
    // read. Bytes that are not a packed file are called "jpeg" even if they turn out to be no JPEG
    // file; "packs" and "problem" tell that.
    std::string kind = !d.packed                                 ? "jpeg"
                       : !info.container_readable                ? "unknown"
                       : info.kind == QEX_KIND_COMPACT ? "compact"
                                                                 : "container";
    json_string_field(object, "kind", kind);
    json_field(object, "size", info.input_size);
    // Ends the object with name, kind, size and problem. A reader of the document must not expect
    // a "converts" field for this kind.
    if (d.packed && !info.container_readable) {
        json_string_field(object, "problem", info.problem);
        return object + "}";
    }
    if (d.packed) {
        json_string_field(object, "form", describe_form(info));
        // The two forms count their versions separately. For a compact file format_version is its
        // own version, and the container_version written further down is that of the container
        // inside it; for a plain container both fields carry the same number.
        if (info.kind == QEX_KIND_COMPACT) {
            json_field(object, "format_version", info.format_version);
            json_field(object, "level", info.level);
            json_field(object, "jpeg_size", info.jpeg_size);
            // The saving is a fraction, not a percentage: 1093080 bytes for a JPEG file of 1520114
            // give about 0.281. Both sizes become doubles before the subtraction, so a packed file
            // that is larger gives a negative saving and not a wrapped one. With no JPEG size the
            // field is left out.
            if (info.jpeg_size) {
                json_fraction_field(object, "saving",
                                    (double(info.jpeg_size) - double(info.input_size)) / double(info.jpeg_size));
            }
            // Sixteen hex digits and a closing zero fit. The checksum goes out as text because
            // many JSON readers keep numbers as doubles, which are exact only up to 53 bits.
            char hash[24];
            std::snprintf(hash, sizeof hash, "%016llx", (unsigned long long)info.checksum);
            json_string_field(object, "xxh3_64", hash);
            json_field(object, "container_size", info.container_size);
            json_field(object, "bands", uint64_t(info.band_count));
            json_field(object, "band_bytes", info.band_bytes);
            json_field(object, "skeleton_size", uint64_t(info.skeleton_size));
            json_field(object, "skeleton_packed_size", uint64_t(info.skeleton_packed_size));
        } else {
            json_field(object, "format_version", info.container_version);
        }
        if (!info.layout_readable) json_string_field(object, "layout_problem", info.layout_problem);
        if (info.layout_readable) json_field(object, "container_version", info.container_version);
    }
    if (info.embedded_count) {
        std::string images = "[";
        for (size_t i = 0; i < info.embedded_count; ++i) {
            const qex_embedded_info& image = info.embedded[i];
            std::string entry = "{";
            json_string_field(entry, "kind", image.kind);
            json_field(entry, "offset", image.offset);
            json_field(entry, "size", image.size);
            // For a packed file the number is given as it is, so 0 marks an image that repeats an
            // earlier one, which the text form says in words.
            if (d.packed) json_field(entry, "packed_size", image.packed_size);
            json_element(images, entry + "}");
        }
        json_field(object, "embedded", images + "]");
    }
    if (info.has_image) add_image_json(info, object);
    if (info.has_padding_bit) {
        // Both outcomes are made strings so that the conditional has one type; json_field then
        // writes either null or the digit without quotes.
        json_field(object, "padding_bit", info.padding_bit < 0 ? std::string("null") : std::to_string(info.padding_bit));
    }
    if (info.has_trailing_size) json_field(object, "trailing_bytes", info.trailing_size);
    // When the field whole_file is missing, the container's facts are not known, which is
    // different from false.
    if (has_recorded(info)) {
        json_field(object, "whole_file", info.whole_file != 0);
        json_field(object, "recorded", json_phrases(info));
        if (info.why[0]) json_string_field(object, "why", info.why);
    }
    // The field that gives the verdict is named after the kind of file, "converts" or "packs", and
    // the sizes that result from it are present only when it is true.
    if (d.packed) {
        json_field(object, "converts", d.ok);
        if (d.ok) json_field(object, "rebuilt_size", info.rebuilt_size);
    } else {
        json_field(object, "packs", d.ok);
        if (d.ok) {
            json_field(object, "packed_size", info.packed_size);
            json_fraction_field(object, "saving",
                                (double(info.input_size) - double(info.packed_size)) / double(info.input_size));
            json_field(object, "container_size", info.container_size);
        }
    }
    // A packed file with an unreadable container has left the function before this, so the problem
    // is written once at most.
    if (!d.ok) json_string_field(object, "problem", info.problem);
    return object + "}";
}

// A qex stream from its records: its form, contents, chunks and the JPEG
// files in them; true when the records read back.
bool describe_stream(const inspected_item& item, int32_t threads, bool json, std::string& text) {
    qex_stream_survey s;
    std::string problem;
    // When the survey fails, none of its numbers is used in either form: only the name, the kind,
    // the size of the stream and the problem are told.
    const bool ok = survey_item(item, threads, s, problem);
    const uint64_t size = stream_item_size(item);
    if (json) {
        std::string object = "{";
        json_string_field(object, "name", item.name);
        json_string_field(object, "kind", "stream");
        json_field(object, "size", size);
        if (!ok) {
            json_string_field(object, "problem", problem);
        } else {
            json_field(object, "format_version", uint64_t(s.format_version));
            json_field(object, "streams", uint64_t(s.streams));
            json_field(object, "original_size", s.contents_size);
            // A stream can hold nothing at all. Its saving is then given as 0 in place of a
            // division by zero.
            json_fraction_field(object, "saving",
                                s.contents_size ? (double(s.contents_size) - double(size)) / double(s.contents_size)
                                                : 0.0);
            json_field(object, "chunks", s.chunks);
            json_field(object, "chunk_size_limit", s.chunk_size_limit);
            json_field(object, "largest_chunk", s.largest_chunk);
            json_field(object, "jpeg_files", s.jpeg_files);
            json_field(object, "jpeg_repeats", s.jpeg_repeats);
            json_field(object, "jpeg_bytes", s.jpeg_bytes);
            json_field(object, "jpeg_packed_bytes", s.jpeg_packed_bytes);
            // The JPEG files lie within the contents, so what is left after taking them off is
            // what went through zstd.
            json_field(object, "other_bytes", s.contents_size - s.jpeg_bytes);
        }
        text = object + "}";
        return ok;
    }
    // One buffer serves for every line of fixed shape. The name and the problem can be of any
    // length, so they are appended to the string directly and cannot be cut off by the buffer's
    // size.
    char line[512];
    text = escaped_name(item.name) + ": qex stream, " + std::to_string(size) + " bytes\n";
    if (!ok) {
        text += "  problem: " + problem + "\n";
        return false;
    }
    // The temporary string behind c_str() lives until the end of the whole statement, long enough
    // for snprintf to copy it. Moving the c_str() pointer into a variable beforehand would leave
    // it dangling.
    std::snprintf(line, sizeof line, "  form: qex stream (format version %d)%s, XXH3-64 of every chunk and of the whole\n",
                  s.format_version, s.streams > 1 ? (", " + std::to_string(s.streams) + " streams one after another").c_str() : "");
    text += line;
    std::snprintf(line, sizeof line, "  contents: %llu bytes\n", (unsigned long long)s.contents_size);
    text += line;
    // Since the stream itself is not empty, contents at least as large cannot be 0 here, so the
    // division holds. Contents of 1000 bytes in a stream of 720 give 28.0%.
    if (s.contents_size >= size) {
        std::snprintf(line, sizeof line, "  saving: %.1f%% of the contents\n",
                      100.0 * double(s.contents_size - size) / double(s.contents_size));
    } else {
        std::snprintf(line, sizeof line, "  saving: none, %llu bytes larger than the contents\n",
                      (unsigned long long)(size - s.contents_size));
    }
    text += line;
    std::snprintf(line, sizeof line, "  chunks: %llu, each decoded on its own (largest %llu bytes; at most %llu)\n",
                  (unsigned long long)s.chunks, (unsigned long long)s.largest_chunk,
                  (unsigned long long)s.chunk_size_limit);
    text += line;
    if (s.jpeg_files == 0) {
        text += "  JPEG files packed: none\n";
    } else {
        // The repeats are part of the count of JPEG files, not an addition to it, hence "of them"
        // in the text.
        std::snprintf(line, sizeof line, "  JPEG files packed: %llu, %llu bytes into %llu bytes of compact files (%s)%s\n",
                      (unsigned long long)s.jpeg_files, (unsigned long long)s.jpeg_bytes,
                      (unsigned long long)s.jpeg_packed_bytes,
                      saving_text(size_t(s.jpeg_bytes), size_t(s.jpeg_packed_bytes)).c_str(),
                      s.jpeg_repeats ? ("; " + std::to_string(s.jpeg_repeats) + " of them repeat an earlier one").c_str()
                                     : "");
        text += line;
    }
    std::snprintf(line, sizeof line, "  other bytes: %llu, through zstd\n", (unsigned long long)(s.contents_size - s.jpeg_bytes));
    text += line;
    return true;
}

// One file of the run, from its reading to its description.
struct info_job {
    // A job stays in its slot and is used again for a later file, so whatever a step leaves in it
    // must be reset when the next file is read.
    inspected_item item;
    bool described;  // it packs, or converts
    std::string text;  // the description
};

// The state that the steps share, handed to them as the untyped context. The step that describes
// works only on the job of its own slot, so the descriptions can be made side by side; the source
// moves on in the reading step, and the report and `first` change in the printing step.
struct info_run {
    const command_options* options;
    inspection_source source;
    run_report* report;
    std::vector<info_job> jobs;  // by slot
    // True until something is printed. It decides the separator before each description and how
    // the JSON document is closed.
    bool first;
};

// Fetches the next file and tells what its description will hold in memory. False means the source
// has no more files, not that one failed: a file that could not be read still returns true, so
// that its error is printed in its turn.
bool read_file(void* context, size_t /*item*/, size_t slot, size_t& memory) {
    info_run& run = *static_cast<info_run*>(context);
    info_job& job = run.jobs[slot];
    job.text.clear();
    job.described = false;
    if (!next_inspected_item(run.source, job.item)) return false;
    // A qex stream counts as 0 here because it is described from its records and its chunks are
    // not unpacked.
    memory = job.item.read && !job.item.qex_stream ? inspection_memory(job.item.data) : 0;
    // A file too large for the budget is turned into one that was not read, with the reason in its
    // error. It then takes the same path as a read error, and no worker starts on it.
    if (job.item.read && !job.item.qex_stream && !fits_memory_budget(memory, job.item.error)) {
        job.item.read = false;
        memory = 0;
    }
    return true;
}

// Describes the file into job.text.
void describe_file(void* context, size_t slot, int32_t threads) {
    info_run& run = *static_cast<info_run*>(context);
    info_job& job = run.jobs[slot];
    // Nothing to describe; the error is already in the item and print_description reports it.
    if (!job.item.read) return;
    if (job.item.qex_stream) {
        job.described = describe_stream(job.item, threads, run.options->json, job.text);
        // The survey was the last use of the stream, so the item is ended here and does not wait
        // for its turn to be printed.
        end_item(job.item);
        return;
    }
    qex_context* library = thread_context(default_library_settings, threads);
    // Both flags start false and the record zeroed, in the order in which the struct declares its
    // fields.
    file_description description{job.item.name, false, false, qex_info{}};
    if (!library) {
        job.text = job.item.name + ": " + no_context_words + "\n";
    } else {
        // The bytes decide whether this is a packed file, not the name, so a renamed file is still
        // described as what it is.
        description.packed = looks_like_packed_file(byte_span{job.item.data.data(), job.item.data.size()});
        // A result other than QEX_OK is no reason to stop: the record then carries the problem,
        // and the description is made from it all the same.
        description.ok = qex_inspect(library, job.item.data.data(), job.item.data.size(), &description.info) == QEX_OK;
        job.described = description.ok;
        job.text = run.options->json ? description_json(description) : description_text(description);
    }
    // Swapping with an empty vector gives the memory back at once, while clear() would keep it
    // allocated in the slot until the run ends.
    std::vector<uint8_t>().swap(job.item.data);
}

// Prints the descriptions in the order of the inputs and counts the outcome. It returns true on
// every path, so one bad file does not stop the rest.
bool print_description(void* context, size_t /*item*/, size_t slot) {
    info_run& run = *static_cast<info_run*>(context);
    info_job& job = run.jobs[slot];
    const bool json = run.options->json;
    if (!job.item.read) {
        report_problem(*run.report, job.item.name, job.item.error);
        count_failed(*run.report, 0);
        // The text form is done once the problem is reported. The JSON document gets an entry with
        // the name and the error as well, so that a program reading it finds every file of the
        // run.
        if (!json) return true;
        std::string object = "{";
        json_string_field(object, "name", job.item.name);
        json_string_field(object, "error", job.item.error);
        job.text = object + "}";
    }
    // The separator goes in front of each description, because whether another one follows is not
    // known yet. In JSON the first gets a newline and later ones a comma and a newline; in text a
    // blank line stands between two files and none before the first.
    if (json) {
        std::fputs(run.first ? "\n" : ",\n", stdout);
    } else if (!run.first) {
        std::fputc('\n', stdout);
    }
    run.first = false;
    std::fwrite(job.text.data(), 1, job.text.size(), stdout);
    // Shows each description as soon as it is ready, and keeps it in step with messages that reach
    // the terminal by another stream.
    std::fflush(stdout);
    // This file was counted as failed above; going on would count it a second time.
    if (!job.item.read) return true;
    if (job.described) {
        count_done(*run.report, job.item.data.size(), 0);
    } else {
        count_failed(*run.report, job.item.data.size());
    }
    return true;
}

// Asks about the source as a whole and not about the item, since the files come out of it strictly
// one after another.
bool source_ready(void* context, size_t /*item*/) { return inspection_ready(static_cast<info_run*>(context)->source); }

}  // namespace

int run_info(const command_options& options) {
    std::vector<input_name> inputs;
    run_report report;
    // With --json the run goes on even when the start failed, so that the standard output still
    // gets a complete document. Without it there is nothing to print and the status is returned at
    // once.
    if (!start_run(options, any_extensions, inputs, report) && !options.json) return run_status(report);
    // The output is the standard output's: no progress line, no summary.
    hush_report(report);
    info_run run{&options, {}, &report, {}, true};
    // Comes before the settings are made, because the number of items in the source is one of the
    // things they are worked out from.
    start_inspection(run.source, inputs, options.has_batch ? options.batch : "", input_limit());
    if (options.json) std::fputs("{\"files\":[", stdout);
    const ordered_settings settings = file_run_settings(options, run.source.items);
    // One job for each slot, made before the run starts. The steps keep references into this
    // vector, so it must not grow while they work.
    run.jobs.resize(ordered_slots(settings));
    // The steps are given in the order of their use: read, describe, print; then the test whether
    // the next input is ready and the release of what a thread holds.
    run_in_order(settings, ordered_steps{&run, read_file, describe_file, print_description, source_ready,
                                         release_thread_memory});
    end_inspection(run.source);
    // With no description printed the bracket closes at once and the document reads {"files":[]}.
    // Otherwise a newline comes first, as the last object was written without one.
    if (options.json) std::fputs(run.first ? "]}\n" : "\n]}\n", stdout);
    return run_status(report);
}
