#include "harness/driver.h"

int main(int argc, char** argv) {
    filter_files files;
    int opened = open_filter_files(argc, argv, files);
    if (opened != filter_exit_input_read_to_end) return opened;
    return run_filter(argc, argv, files);
}
