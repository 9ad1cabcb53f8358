// The loop that pack and unpack share for files written one by one: name the
// output, check that it may be written (or, with -u, that it is not up to
// date already), read the input, convert it, write the output safely with
// the input's permissions, owner and times, and with --rm remove the input
// once the output is final. A file that fails is reported and the rest goes
// on; an error in writing data (a full disk) stops the run. Files are
// converted on several threads at once (qex/ordered_work.h); outputs are
// written and messages printed in the order of the inputs, as one thread
// would.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qex/command_line.h"
#include "qex/file_access.h"
#include "qex/file_list.h"
#include "qex/library_calls.h"
#include "qex/ordered_work.h"
#include "qex/run_report.h"

// What pack tells about a file beyond its bytes (qex_last_pack_info):
// whether the container keeps the whole file or a file cut short, and why.
struct conversion_notes {
    bool stored_whole;
    bool cut_short;
    bool memory_bound;     // kept whole because its container would not fit the memory limit
    size_t memory_needed;  // then: a limit that takes it
    std::string why;       // the packer's reason for what it kept whole or as raw bytes ("": none)
};

// One input's conversion, from its reading (main thread) through its
// conversion (a worker) to its output (main thread again).
struct input_work {
    bool read;       // the input was read (else `error` says why not)
    bool converted;  // (else `error` says why not)
    std::vector<uint8_t> input;
    byte_room storage;  // holds `output`
    byte_span output;
    std::string error;
    std::string warning;  // reported, but the output is written
    conversion_notes notes;
};

// What a command makes of one file's bytes (work.input) on `threads`
// threads, in the calling thread's library context: false with the reason
// in work.error. The output points into work.storage.
using convert_file = bool (*)(const command_options& options, input_work& work, int32_t threads);

// The bytes a conversion of the input will hold at most (input, container,
// output), for planning memory.
using conversion_memory = size_t (*)(const command_options& options, const std::vector<uint8_t>& input);

struct file_conversion {
    bool packing;           // names outputs as pack does (else as unpack)
    const char* done_verb;  // "packed", "unpacked"
    const char* refusal;    // "not packed", "not unpacked"
    bool refuses;           // a conversion that fails counts as refused (else as failed)
    summary_sizes summary;
    convert_file convert;
    conversion_memory memory;
};

// Readies the record for a new input.
void clear_input_work(input_work& work);

// Converts a read input on `threads` threads.
void convert_input(const file_conversion& conversion, const command_options& options, input_work& work,
                   int32_t threads);

// Gives the memory of the input and the output back.
void release_input_work(input_work& work);

// What the files of a run may hold together: the memory limit less what the
// program holds itself.
size_t file_memory_budget();

// The least memory limit whose budget is `memory` bytes.
size_t limit_for_budget(size_t memory);

// True when a file whose conversion holds `memory` bytes fits that budget
// alone; else false with the reason (the file is refused, not run past the
// limit).
bool fits_memory_budget(size_t memory, std::string& error);

// The settings of a run over files: -T and the memory limit.
ordered_settings file_run_settings(const command_options& options, size_t files);

// ordered_steps::ready for a run over named files: `run_type` holds them
// in `inputs`.
template <class run_type>
bool input_ready(void* context, size_t item) {
    return reads_without_waiting((*static_cast<run_type*>(context)->inputs)[item]);
}

// "a.jpg: packed into a.jpg.qex (1520114 -> 1093080 bytes, saving 28.1%)",
// with what pack kept whole or cut short: the line -v prints for a file
// done. `into` names the output.
std::string done_line(const file_conversion& conversion, const std::string& input, const std::string& into,
                      size_t in, size_t out, const conversion_notes& notes);

// Counts what pack kept whole, cut short or made larger, and tells the user
// (without -v too) of a file kept whole only for the memory limit.
void note_outcome(run_report& report, const std::string& input, size_t in, size_t out, const conversion_notes& notes);

int run_each_file(const command_options& options, const std::vector<input_name>& inputs,
                  const file_conversion& conversion, run_report& report);
