#include "unqex/confinement.h"
#include "unqex/driver.h"
#include "unqex/read_ahead.h"
#include "unqex/shim.h"

int main(int argc, char** argv) {
    if (filter_version_shown(argc, argv)) return 0;
    filter_files files;
    int opened = open_filter_files(argc, argv, files);
    if (opened != filter_exit_input_read_to_end) return opened;
    // From here on the filter only reads, writes, manages memory, wakes and
    // waits for the threads started now, and exits.
    // Where more than one thread may work, one of them reads the input ahead.
    if (prepare_converter() > 1) start_read_ahead(files.input);
    confine_filter(files);
    return run_filter(argc, argv, files);
}
