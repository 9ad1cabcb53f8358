// Fuzz target: the whole filter in this process, with the real converter.
// Any bytes are a batch stream: the filter must read it to its end (exit
// code 0), give exactly one output segment per input segment (counted by
// qex's own batch codec), and write no more than the output budget; the
// output file refuses to grow past the budget, so a bomb ends in a failed
// write at once instead of after writing everything.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qex/batch_stream.h"
#include "unqex/driver.h"
#include "output_budget.h"

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "filter_fuzz: %s\n", what);
    std::abort();
}

size_t count_segments(const uint8_t* data, size_t size) {
    batch_reader reader;
    start_batch_reader(reader, data, size);
    std::vector<uint8_t> segment;
    size_t count = 0;
    while (next_batch_segment(reader, segment)) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int input = memfd_create("filter-input", 0);
    int output = memfd_create("filter-output", MFD_ALLOW_SEALING);
    require(input >= 0 && output >= 0, "memfd_create failed");
    require(write(input, data, size) == ssize_t(size) && lseek(input, 0, SEEK_SET) == 0, "writing the input failed");
    size_t budget = output_budget(size);
    require(ftruncate(output, off_t(budget)) == 0 && fcntl(output, F_ADD_SEALS, F_SEAL_GROW) == 0,
            "setting the output budget failed");

    char name[] = "unqex", ignored[] = "x", dash[] = "-";
    char* argv[] = {name, ignored, dash, dash, ignored, nullptr};
    int exit_code = run_filter(5, argv, filter_files{input, output});
    require(exit_code != filter_exit_write_failed, "the output went past its budget (an output bomb)");
    require(exit_code == filter_exit_input_read_to_end, "the filter did not read its input to the end");

    off_t written = lseek(output, 0, SEEK_CUR);
    std::vector<uint8_t> result(size_t(written > 0 ? written : 0));
    require(pread(output, result.data(), result.size(), 0) == ssize_t(result.size()), "reading the output failed");
    close(input);
    close(output);
    require(count_segments(result.data(), result.size()) == count_segments(data, size),
            "the number of output segments differs from the number of input segments");
    return 0;
}
