#include "stream/chunk_codec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
// For the size of zstd's tables at a level and window (exported by libzstd,
// outside its stable part).
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "container/container_format.h"
#include "packer/rebuild_proof.h"
#include "stream/jpeg_finder.h"
#include "embedded/jpeg_coding.h"

namespace {

// Bytes that packing tries on candidates which then do not pack smaller
// may be this share of the chunk plus a floor: a chunk of almost-JPEGs
// costs at most a few times what zstd alone takes on it.
constexpr size_t failed_packing_share = 4;
constexpr size_t failed_packing_floor = size_t(1) << 20;
// A JPEG file below this packs into no less than its own length (a compact
// file's header and tables).
constexpr size_t least_jpeg_size = 128;
// zstd's smallest window.
constexpr int32_t least_window_log = 10;

bool fail(const char** reason, const char* text) {
    *reason = text;
    return false;
}

int32_t ceil_log2(size_t value) {
    int32_t log = 0;
    while ((size_t(1) << log) < value && log < 62) ++log;
    return log;
}

struct accepted_jpeg {
    size_t begin;
    size_t end;
    std::vector<uint8_t> packed;
    uint32_t repeats;  // repeat_mark + the index of the earlier one it repeats, or 0
};

// zstd's context for one chunk's frames: its tables are made once for the
// measuring frame and the frame of the other bytes.
struct zstd_compressor {
    ZSTD_CCtx* context;
    ~zstd_compressor() { ZSTD_freeCCtx(context); }
};

// The window for `size` bytes: the chunk's target at most.
int32_t window_for(const chunk_coding& coding, size_t size) {
    return std::max(least_window_log, std::min(coding.window_log, ceil_log2(size)));
}

// Starts a frame of `size` bytes (stated in its header, as the reader
// checks).
bool start_frame(ZSTD_CCtx* context, const chunk_coding& coding, size_t size) {
    ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
    return !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, coding.zstd_level)) &&
           !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, window_for(coding, size))) &&
           !ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(context, size));
}

// A candidate that zstd already codes in less than this share of its length,
// where it stands in the chunk (it repeats bytes before it: copies of one
// file with a byte changed, a file the chunk holds twice in other forms), is
// left to zstd without packing: the model saves about a fifth of a JPEG
// file, and its time goes to files zstd cannot shrink.
constexpr double zstd_does_well = 0.5;

// What zstd makes of each candidate: where it stands in the chunk, and
// after the candidates before it alone.
struct candidate_costs {
    std::vector<size_t> in_place;
    std::vector<size_t> among_jpegs;
};

// Feeds raw[from, to) to a streaming frame, flushed (or ended), its output
// appended at out[written] (with no `out`: counted and dropped); the bytes
// it gave, SIZE_MAX when zstd fails.
size_t feed_frame(ZSTD_CCtx* context, const uint8_t* raw, size_t from, size_t to, ZSTD_EndDirective directive,
                  std::vector<uint8_t>* out, size_t& written) {
    ZSTD_inBuffer in{raw + from, to - from, 0};
    uint8_t dropped[4096];
    const size_t before = written;
    size_t remaining = 0;
    do {
        ZSTD_outBuffer o{dropped, sizeof dropped, 0};
        if (out) {
            if (out->size() - written < ZSTD_CStreamOutSize()) out->resize(written + ZSTD_CStreamOutSize());
            o = ZSTD_outBuffer{out->data() + written, out->size() - written, 0};
        }
        remaining = ZSTD_compressStream2(context, &o, &in, directive);
        if (ZSTD_isError(remaining)) return SIZE_MAX;
        written += o.pos;
    } while (remaining != 0 || in.pos < in.size);
    return written - before;
}

// The whole chunk through zstd as one frame, appended to `frame`, flushed
// before and after each candidate: what the candidate's part gave is what
// zstd makes of it where it stands, the bar its packed file must pass. The
// frame is the chunk's other bytes where no JPEG file packs (or where zstd
// alone does better): the chunk needs no second pass over its bytes then.
// The candidates alone, one after the other, through a second frame tell
// which repeat other candidates (a file saved twice with other metadata).
bool measure_candidates(ZSTD_CCtx* context, const uint8_t* raw, size_t size,
                        const std::vector<chunk_candidate>& candidates, const chunk_coding& coding,
                        std::vector<uint8_t>& frame, candidate_costs& costs, const char** reason) {
    costs.in_place.assign(candidates.size(), 0);
    costs.among_jpegs.assign(candidates.size(), 0);
    if (!start_frame(context, coding, size)) return fail(reason, "zstd refused the chunk's settings");
    size_t written = frame.size();
    frame.resize(written + ZSTD_compressBound(size));
    size_t position = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (feed_frame(context, raw, position, candidates[i].begin, ZSTD_e_flush, &frame, written) == SIZE_MAX ||
            (costs.in_place[i] = feed_frame(context, raw, candidates[i].begin, candidates[i].end, ZSTD_e_flush,
                                            &frame, written)) == SIZE_MAX) {
            return fail(reason, "zstd failed on the chunk");
        }
        position = candidates[i].end;
    }
    if (feed_frame(context, raw, position, size, ZSTD_e_end, &frame, written) == SIZE_MAX) {
        return fail(reason, "zstd failed on the chunk");
    }
    frame.resize(written);
    // The candidates' frame reuses the context, the chunk's frame ended.
    size_t jpeg_bytes = 0;
    for (const chunk_candidate& c : candidates) jpeg_bytes += c.end - c.begin;
    if (!start_frame(context, coding, jpeg_bytes)) return fail(reason, "zstd refused the chunk's settings");
    for (size_t i = 0; i < candidates.size(); ++i) {
        size_t given = 0;
        costs.among_jpegs[i] =
            feed_frame(context, raw, candidates[i].begin, candidates[i].end, ZSTD_e_flush, nullptr, given);
        if (costs.among_jpegs[i] == SIZE_MAX) return fail(reason, "zstd failed on the chunk's JPEG files");
    }
    return true;
}

// JPEG files of a chunk already met, by their checksum: those packed (their
// index in the chunk's table) and those that did not pack.
struct met_jpeg {
    size_t begin;
    size_t end;
    uint32_t accepted;  // index + 1, 0 when it did not pack
};

using met_jpegs = std::unordered_multimap<uint64_t, met_jpeg>;

const met_jpeg* find_met(const met_jpegs& met, const uint8_t* raw, uint64_t hash, size_t begin, size_t end) {
    const auto [first, last] = met.equal_range(hash);
    for (auto at = first; at != last; ++at) {
        const met_jpeg& m = at->second;
        if (m.end - m.begin == end - begin && std::memcmp(raw + m.begin, raw + begin, end - begin) == 0) return &m;
    }
    return nullptr;
}

// A candidate to pack, and the most its packed file and entry may take to
// gain: what zstd makes of it in its place (a JPEG file inside one that did
// not pack: its length).
struct candidate_work {
    chunk_candidate place;
    size_t bar;
};

// The share of its length that a small JPEG file packs into at best (most
// pack into 0.55 to 0.85 of it).
constexpr double hoped_share = 0.6;

// Whether packing may gain in the chunk, judged before any file is packed:
// what the candidates that zstd does not code well may save at best, against
// what the near repeats of JPEG files (left to zstd: its copies find their
// originals) would lose when the files they repeat leave zstd's part. A
// chunk of test pictures and their edited copies (a source tree) goes to
// zstd whole at zstd's cost; exact repeats become references and lose
// nothing.
bool packing_may_gain(const uint8_t* raw, const std::vector<chunk_candidate>& candidates,
                      const candidate_costs& costs, const chunk_coding& coding) {
    double hope = 0;
    double risk = 0;
    std::unordered_multimap<uint64_t, size_t> seen;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const chunk_candidate& c = candidates[i];
        const size_t length = c.end - c.begin;
        if (length < least_jpeg_size || length > coding.largest_jpeg) continue;
        const uint64_t hash = stream_checksum(raw + c.begin, length);
        bool repeat = false;
        const auto [first, last] = seen.equal_range(hash);
        for (auto at = first; at != last && !repeat; ++at) {
            const chunk_candidate& e = candidates[at->second];
            repeat = e.end - e.begin == length && std::memcmp(raw + e.begin, raw + c.begin, length) == 0;
        }
        if (repeat) continue;
        seen.emplace(hash, i);
        if (double(costs.in_place[i]) >= zstd_does_well * double(length)) {
            hope += std::max(0.0, double(costs.in_place[i]) - hoped_share * double(length));
        } else if (double(costs.among_jpegs[i]) < zstd_does_well * double(length)) {
            risk += double(length - costs.in_place[i]);
        }
    }
    return hope > risk;
}

// Packs the candidates, and where one does not pack smaller, the JPEG files
// inside it, within the budget of failed packing.
void pack_candidates(packing_context& context, const uint8_t* raw, size_t size,
                     const std::vector<chunk_candidate>& candidates, const candidate_costs& costs,
                     const chunk_coding& coding, std::vector<accepted_jpeg>& accepted, chunk_tally& tally) {
    if (!packing_may_gain(raw, candidates, costs, coding)) {
        tally.jpegs_skipped += uint32_t(candidates.size());
        return;
    }
    size_t failed_budget = size / failed_packing_share + failed_packing_floor;
    std::vector<candidate_work> work;  // a stack, first on top
    for (size_t i = candidates.size(); i-- > 0;) work.push_back(candidate_work{candidates[i], costs.in_place[i]});
    jpeg_structure scratch;
    std::vector<uint8_t> packed;
    met_jpegs met;
    while (!work.empty()) {
        const candidate_work w = work.back();
        const chunk_candidate c = w.place;
        work.pop_back();
        const size_t length = c.end - c.begin;
        if (length < least_jpeg_size || length > coding.largest_jpeg) {
            ++tally.jpegs_skipped;
            continue;
        }
        // A file met before in the chunk (a tar of backups, a file and the
        // batch stream that holds it) repeats it, or stays in zstd's part
        // beside the first, where zstd finds the repeat. The repeat of a
        // packed file refers to it even where zstd codes it cheaply in its
        // place: the bytes it repeats leave zstd's part.
        const uint64_t hash = stream_checksum(raw + c.begin, length);
        if (const met_jpeg* before = find_met(met, raw, hash, c.begin, c.end)) {
            if (before->accepted) {
                accepted.push_back(accepted_jpeg{c.begin, c.end, {}, repeat_mark + (before->accepted - 1)});
            } else {
                ++tally.jpegs_skipped;
            }
            continue;
        }
        if (double(w.bar) < zstd_does_well * double(length)) {
            met.emplace(hash, met_jpeg{c.begin, c.end, 0});
            ++tally.jpegs_skipped;
            continue;
        }
        packing_facts facts;
        set_conversion_threads(context.conversion, coding.threads);
        const size_t bar = w.bar > jpeg_entry_size ? w.bar - jpeg_entry_size : 1;
        if (!failed(pack_jpeg_with_images(
                parts_of(context), raw + c.begin, length,
                packing_choice{coding.compact_level, coding.threads, most_packing_depth, false, bar}, packed, facts)) &&
            !facts.kept_whole && packed.size() < bar) {
            accepted.push_back(accepted_jpeg{c.begin, c.end, std::move(packed), 0});
            met.emplace(hash, met_jpeg{c.begin, c.end, uint32_t(accepted.size())});
            packed = std::vector<uint8_t>{};
            continue;
        }
        met.emplace(hash, met_jpeg{c.begin, c.end, 0});
        ++tally.jpegs_skipped;
        if (length > failed_budget) continue;
        failed_budget -= length;
        // The JPEG files inside it, in order (pushed last first).
        std::vector<candidate_work> inside;
        size_t from = c.begin + 2;
        while (true) {
            const size_t p = next_jpeg_start(raw, c.end, from, c.end);
            if (p >= c.end) break;
            jpeg_extent extent;
            if (look_for_jpeg(raw + p, c.end - p, coding.largest_jpeg, false, scratch, extent) == look_found) {
                inside.push_back(candidate_work{chunk_candidate{p, p + extent.end}, extent.end});
                from = p + extent.end;
            } else {
                from = p + 1;
            }
            if (extent.walked > failed_budget) break;
            failed_budget -= extent.walked;
        }
        work.insert(work.end(), inside.rbegin(), inside.rend());
    }
}

// Appends the zstd frame of the `size` bytes, after its u32 length.
bool compress_other(ZSTD_CCtx* context, const uint8_t* data, size_t size, const chunk_coding& coding,
                    std::vector<uint8_t>& out, const char** reason) {
    const size_t at = out.size();
    const size_t bound = ZSTD_compressBound(size);
    out.resize(at + 4 + bound);
    if (!start_frame(context, coding, size)) return fail(reason, "zstd refused the chunk's settings");
    const size_t written = ZSTD_compress2(context, out.data() + at + 4, bound, data, size);
    if (ZSTD_isError(written)) return fail(reason, "zstd failed on the chunk's other bytes");
    put_u32_le(out.data() + at, uint32_t(written));
    out.resize(at + 4 + written);
    return true;
}

}  // namespace

chunk_coding coding_of(const stream_settings& settings) {
    return chunk_coding{settings.compact_level, settings.zstd_level, std::min(27, ceil_log2(settings.chunk_target)),
                        settings.largest_jpeg, 1};
}

namespace {

// Appends the chunk of `raw` with the JPEG files `accepted`, the other
// bytes through zstd; `plain_frame` (when not null) is the frame of the
// whole chunk, for a chunk without JPEG files.
bool write_chunk(ZSTD_CCtx* zstd, const uint8_t* raw, size_t size, const std::vector<accepted_jpeg>& accepted,
                 const std::vector<uint8_t>* plain_frame, const chunk_coding& coding, std::vector<uint8_t>& out,
                 const char** reason) {
    const size_t start = out.size();
    out.resize(start + chunk_header_size + accepted.size() * jpeg_entry_size);
    size_t previous_end = 0;
    size_t jpeg_bytes = 0;
    for (size_t i = 0; i < accepted.size(); ++i) {
        const accepted_jpeg& a = accepted[i];
        write_jpeg_entry(out.data() + start + chunk_header_size + i * jpeg_entry_size,
                         jpeg_entry{uint32_t(a.begin - previous_end), uint32_t(a.end - a.begin),
                                    a.repeats ? a.repeats : uint32_t(a.packed.size())});
        previous_end = a.end;
        jpeg_bytes += a.end - a.begin;
    }
    if (accepted.empty() && plain_frame) {
        const size_t at = out.size();
        out.resize(at + 4);
        put_u32_le(out.data() + at, uint32_t(plain_frame->size()));
        out.insert(out.end(), plain_frame->begin(), plain_frame->end());
    } else if (accepted.empty()) {
        if (!compress_other(zstd, raw, size, coding, out, reason)) return false;
    } else {
        std::vector<uint8_t> other;
        other.reserve(size - jpeg_bytes);
        size_t position = 0;
        for (const accepted_jpeg& a : accepted) {
            other.insert(other.end(), raw + position, raw + a.begin);
            position = a.end;
        }
        other.insert(other.end(), raw + position, raw + size);
        if (!compress_other(zstd, other.data(), other.size(), coding, out, reason)) return false;
    }
    for (const accepted_jpeg& a : accepted) out.insert(out.end(), a.packed.begin(), a.packed.end());
    const size_t body_size = out.size() - start - chunk_header_size;
    chunk_header header{uint32_t(accepted.size()), uint32_t(size), uint32_t(body_size), stream_checksum(raw, size),
                        stream_checksum(out.data() + start + chunk_header_size, body_size)};
    write_chunk_header(out.data() + start, header);
    return true;
}

bool encode_chunk_bytes(packing_context& context, const uint8_t* raw, size_t size,
                        const std::vector<chunk_candidate>& candidates, const chunk_coding& coding,
                        std::vector<uint8_t>& out, chunk_tally& tally, const char** reason) {
    zstd_compressor zstd{ZSTD_createCCtx()};
    if (!zstd.context) return fail(reason, "zstd's context could not be had");
    if (candidates.empty()) return write_chunk(zstd.context, raw, size, {}, nullptr, coding, out, reason);
    std::vector<uint8_t> plain_frame;
    candidate_costs costs;
    if (!measure_candidates(zstd.context, raw, size, candidates, coding, plain_frame, costs, reason)) return false;
    std::vector<accepted_jpeg> accepted;
    pack_candidates(context, raw, size, candidates, costs, coding, accepted, tally);
    const size_t start = out.size();
    if (!write_chunk(zstd.context, raw, size, accepted, &plain_frame, coding, out, reason)) return false;
    if (accepted.empty()) return true;
    // zstd alone on the whole chunk may still do better: small files alike
    // in their tables, whose repeats zstd finds across files and the model,
    // which codes each file alone, does not. The smaller is kept.
    const size_t plain_size = chunk_header_size + 4 + plain_frame.size();
    if (plain_size <= out.size() - start) {
        out.resize(start);
        tally.jpegs_skipped += uint32_t(accepted.size());
        return write_chunk(zstd.context, raw, size, {}, &plain_frame, coding, out, reason);
    }
    for (const accepted_jpeg& a : accepted) {
        ++tally.jpegs_packed;
        tally.jpeg_bytes += a.end - a.begin;
        tally.jpeg_packed_bytes += a.packed.size();
    }
    return true;
}

}  // namespace

status encode_chunk(packing_context& context, const uint8_t* raw, size_t size,
                    const std::vector<chunk_candidate>& candidates, const chunk_coding& coding,
                    std::vector<uint8_t>& out, chunk_tally& tally) {
    // Only memory, or zstd, which fails for want of it, fails the coding.
    const char* reason = "";
    if (encode_chunk_bytes(context, raw, size, candidates, coding, out, tally, &reason)) return status_success;
    return failure(status_out_of_memory, reason);
}

size_t chunk_encode_memory(const uint8_t* raw, size_t size, const std::vector<chunk_candidate>& candidates,
                           const chunk_coding& coding) {
    size_t largest = 0;
    size_t jpeg_bytes = 0;
    for (const chunk_candidate& c : candidates) {
        jpeg_bytes += c.end - c.begin;
        if (c.end - c.begin <= coding.largest_jpeg) {
            largest = std::max(largest, packing_memory(raw + c.begin, c.end - c.begin));
        }
    }
    const size_t other = size - jpeg_bytes;
    // zstd's tables at the level and window: one-shot compression reads the
    // bytes where they lie; with candidates, the whole chunk's frame that
    // measures them is streamed, and the window is zstd's own.
    const size_t framed = candidates.empty() ? other : size;
    ZSTD_compressionParameters parameters = ZSTD_getCParams(coding.zstd_level, framed, 0);
    parameters.windowLog = unsigned(window_for(coding, framed));
    const size_t tables = candidates.empty() ? ZSTD_estimateCCtxSize_usingCParams(parameters)
                                             : ZSTD_estimateCStreamSize_usingCParams(parameters);
    // The output: the frame, the compact files (each smaller than its JPEG
    // file) and the table; with JPEG files, the other bytes gathered and the
    // frame of the whole chunk, to compare; and the compact file being made.
    const size_t output = ZSTD_compressBound(other) + jpeg_bytes + candidates.size() * jpeg_entry_size + 4;
    const size_t comparison = candidates.empty() ? 0 : other + ZSTD_compressBound(size);
    return output + comparison + tables + largest;
}

status decode_chunk(packing_context& context, const chunk_header& header, const uint8_t* body, uint8_t* raw,
                    const chunk_coding& coding) {
    if (stream_checksum(body, header.body_size) != header.body_hash) {
        return failure(status_damaged, "its bytes do not have the checksum its header states");
    }
    const size_t table = size_t(header.jpeg_count) * jpeg_entry_size;
    const size_t frame_size = get_u32_le(body + table);
    if (table + 4 + uint64_t(frame_size) > header.body_size) {
        return failure(status_damaged, "its zstd frame runs past its body");
    }
    const uint8_t* frame = body + table + 4;
    uint64_t jpeg_total = 0;
    uint64_t placed = 0;
    uint64_t packed_total = 0;
    for (uint32_t i = 0; i < header.jpeg_count; ++i) {
        const jpeg_entry entry = read_jpeg_entry(body + i * jpeg_entry_size);
        placed += uint64_t(entry.gap_before) + entry.jpeg_size;
        jpeg_total += entry.jpeg_size;
        if (entry.packed_size >= repeat_mark) {
            const uint32_t earlier = entry.packed_size - repeat_mark;
            if (earlier >= i || read_jpeg_entry(body + earlier * jpeg_entry_size).jpeg_size != entry.jpeg_size) {
                return failure(status_damaged, "a JPEG file of its table repeats no earlier one of its length");
            }
        } else {
            packed_total += entry.packed_size;
        }
    }
    if (placed > header.raw_size) return failure(status_damaged, "its JPEG files lie beyond its length");
    if (table + 4 + uint64_t(frame_size) + packed_total != header.body_size) {
        return failure(status_damaged, "its compact files do not fill its body");
    }
    const size_t other_size = size_t(header.raw_size - jpeg_total);
    std::unique_ptr<uint8_t[]> other;
    uint8_t* other_bytes = raw;
    if (header.jpeg_count > 0) {
        other.reset(new (std::nothrow) uint8_t[other_size + 1]);
        if (!other) return failure(status_out_of_memory, "memory for the chunk's other bytes could not be had");
        other_bytes = other.get();
    }
    const unsigned long long stated = ZSTD_getFrameContentSize(frame, frame_size);
    if (stated != other_size || ZSTD_findFrameCompressedSize(frame, frame_size) != frame_size) {
        return failure(status_damaged, "its zstd frame is damaged");
    }
    const size_t given = ZSTD_decompress(other_bytes, other_size, frame, frame_size);
    if (ZSTD_isError(given) || given != other_size) return failure(status_damaged, "its zstd frame is damaged");
    const uint8_t* packed = frame + frame_size;
    size_t position = 0;
    size_t other_position = 0;
    std::vector<size_t> places(header.jpeg_count);
    for (uint32_t i = 0; i < header.jpeg_count; ++i) {
        const jpeg_entry entry = read_jpeg_entry(body + i * jpeg_entry_size);
        if (entry.gap_before) std::memcpy(raw + position, other_bytes + other_position, entry.gap_before);
        position += entry.gap_before;
        other_position += entry.gap_before;
        places[i] = position;
        if (entry.packed_size >= repeat_mark) {
            std::memcpy(raw + position, raw + places[entry.packed_size - repeat_mark], entry.jpeg_size);
        } else {
            set_conversion_threads(context.conversion, coding.threads);
            const status rebuilt = rebuild_jpeg_with_images(parts_of(context), packed, entry.packed_size,
                                                            raw + position, entry.jpeg_size, coding.threads);
            if (failed(rebuilt)) return rebuilt;
            packed += entry.packed_size;
        }
        position += entry.jpeg_size;
    }
    if (header.jpeg_count > 0 && other_size > other_position) {
        std::memcpy(raw + position, other_bytes + other_position, other_size - other_position);
    }
    if (stream_checksum(raw, header.raw_size) != header.raw_hash) {
        return failure(status_damaged, "the bytes it gives do not have the checksum its header states");
    }
    return status_success;
}

size_t chunk_decode_memory(const chunk_header& header, const uint8_t* body) {
    const size_t table = size_t(header.jpeg_count) * jpeg_entry_size;
    if (header.jpeg_count == 0 || table + 4 > header.body_size) return 0;
    size_t largest = 0;
    uint64_t jpeg_bytes = 0;
    uint64_t offset = table + 4 + uint64_t(get_u32_le(body + table));
    for (uint32_t i = 0; i < header.jpeg_count && offset <= header.body_size; ++i) {
        const jpeg_entry entry = read_jpeg_entry(body + i * jpeg_entry_size);
        const size_t left = size_t(header.body_size - offset);
        jpeg_bytes += entry.jpeg_size;
        if (entry.packed_size >= repeat_mark) continue;
        largest = std::max(largest, rebuilding_memory(body + offset, std::min<size_t>(left, entry.packed_size)));
        offset += entry.packed_size;
    }
    // The other bytes' room, and the largest JPEG file's rebuild.
    return size_t(header.raw_size - std::min<uint64_t>(jpeg_bytes, header.raw_size)) + largest;
}

size_t chunk_encode_thread_memory(const uint8_t* raw, const std::vector<chunk_candidate>& candidates) {
    size_t most = 0;
    for (const chunk_candidate& c : candidates) {
        const size_t size = c.end - c.begin;
        most = std::max(most, packing_thread_memory(container_size_estimate(raw + c.begin, size), size));
    }
    return most;
}

size_t chunk_decode_thread_memory(const chunk_header& header, const uint8_t* body) {
    const size_t table = size_t(header.jpeg_count) * jpeg_entry_size;
    if (header.jpeg_count == 0 || table + 4 > header.body_size) return 0;
    size_t most = 0;
    uint64_t offset = table + 4 + uint64_t(get_u32_le(body + table));
    for (uint32_t i = 0; i < header.jpeg_count && offset <= header.body_size; ++i) {
        const jpeg_entry entry = read_jpeg_entry(body + i * jpeg_entry_size);
        if (entry.packed_size >= repeat_mark) continue;
        size_t container = 0;
        size_t jpeg = 0;
        packed_sizes(body + offset, std::min<size_t>(size_t(header.body_size - offset), entry.packed_size), container,
                     jpeg);
        most = std::max(most, packing_thread_memory(container, jpeg));
        offset += entry.packed_size;
    }
    return most;
}
