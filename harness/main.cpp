#include "harness/confinement.h"
#include "harness/driver.h"
#include "harness/shim.h"

int main(int argc, char** argv) {
    filter_files files;
    int opened = open_filter_files(argc, argv, files);
    if (opened != filter_exit_input_read_to_end) return opened;
    // From here on the filter only reads, writes, manages memory, wakes and
    // waits for the threads started now, and exits.
    prepare_converter();
    confine_filter(files);
    return run_filter(argc, argv, files);
}
