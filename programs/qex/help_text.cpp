// The help and version texts of the qex command.
#include <cstdio>

#include "qex/command_line.h"
#include "compact/compact_file.h"
#include "container/container_format.h"

namespace {

// Pack, unpack, verify, info and list end their help with this block, so an option listed here has
// to hold for all five. The stream help leaves it out and writes its own list, because there -M
// defaults to 256 MiB instead of a quarter of the memory and -r is not offered. The compiler joins
// the literals with nothing between them, so each line carries its own newline, and the last one
// ends the help text. The text holds a bare percent sign (50%), which is fine for fputs but would
// need doubling in a printf format.
const char* const common_options =
    "  -r, --recursive       take the matching files of folders and their subfolders\n"
    "  -v, --verbose         tell what happens to each file\n"
    "  -q, --quiet           print nothing but errors (no progress, no summary)\n"
    "  -T, --threads N       use N threads: several files at once, or one file's\n"
    "                        bands (default and 0: one per core the process may\n"
    "                        run on; QEX_THREADS sets the default)\n"
    "  -M, --memory-limit SIZE  keep the files under way within SIZE bytes (K, M,\n"
    "                        G, KiB, MB, ... or 50%; default: a quarter of the\n"
    "                        memory, 1 to 4 GiB; QEX_MEMORY_LIMIT sets it too)\n"
    "  -h, --help            show this help\n";

// Only pack and unpack print this block, since they are the commands that write one output per
// input; verify, info and list have nothing to replace, sync or remove. It has no heading of its
// own: the text printed before it must end with the "Options:" line. Several of these options
// stand again, in shorter words, in print_help and in the stream help, so a change in what -o, -f
// or -k does has to be made there too.
const char* const writing_options =
    "  -o, --output PATH     the output of a single input (a file, a device, or - for\n"
    "                        the standard output), or a folder: with several inputs,\n"
    "                        with -r (the tree below each named folder is mirrored)\n"
    "                        or when PATH is an existing folder or ends in /\n"
    "  -c, --stdout          write to the standard output (the same as -o -)\n"
    "  -f, --force           replace existing output files (only regular files, never\n"
    "                        an input)\n"
    "  -u, --update          skip each output that exists and is at least as new as\n"
    "                        its input (outputs get their input's time); replace\n"
    "                        older ones\n"
    "  -k, --keep            keep the inputs (the default)\n"
    "      --rm              remove each input once its output is written, synced\n"
    "                        and read back from the disk equal\n"
    "      --no-sync         do not wait for each file to reach the disk\n";

}  // namespace

// Writes the general help to the stream the caller picks, so the same text can serve as requested
// help on the standard output or as an answer to wrong usage on the standard error. It is one
// literal and borrows nothing from the shared option blocks: its option list is a digest, with
// shorter wording and some options (-k, --no-sync, --batch) left to the help of the commands.
void print_help(std::FILE* out) {
    // The text goes out through fputs and not fprintf because it contains a percent sign, in
    // "50%". As a format string that would start a conversion with no argument behind it. Option
    // names start in column 3 and their descriptions in column 25, except where a long name such
    // as --memory-limit SIZE pushes its text to the right; continuation lines keep to column 25.
    std::fputs(
        "Usage: qex COMMAND [OPTIONS] FILE...\n"
        "       qex [-d] [-c] [OPTIONS] [FILE...]\n"
        "       qex -l|-t [OPTIONS] FILE...\n"
        "\n"
        "Packs JPEG files, about a fifth smaller, and rebuilds each packed file into\n"
        "exactly the JPEG file it was made from. Every packed file is rebuilt and\n"
        "compared with its JPEG file before it is written.\n"
        "\n"
        "Without a command, qex compresses any bytes as zstd does (qex --help stream):\n"
        "FILE into FILE.qex, or the standard input to the standard output, every JPEG\n"
        "file inside (a tar member, a stored zip entry, a PDF image) packed the same\n"
        "way; -d decompresses (FILE.qex gives FILE; a packed file is unpacked); -c\n"
        "writes to the standard output. tar -I qex -cf photos.tar.qex photos/ makes an\n"
        "archive, tar -I qex -xf photos.tar.qex takes it apart. qex photo.jpg writes\n"
        "photo.jpg.qex as a stream (qex -d restores it); qex pack photo.jpg writes\n"
        "the compact file (qex unpack restores it), about 100 bytes smaller.\n"
        "\n"
        "Commands:\n"
        "  pack FILE.jpg...      write each JPEG file's compact file, FILE.jpg.qex\n"
        "  unpack FILE.qex...    write FILE.jpg back from FILE.jpg.qex\n"
        "  verify FILE...        check, writing nothing, that each JPEG file round-trips\n"
        "                        (a packed file: that it converts; a qex stream: that\n"
        "                        it decompresses; also -t)\n"
        "  info FILE...          describe a JPEG file, a packed file or a qex stream\n"
        "  list FILE...          one line per file: sizes, saving, form (also -l)\n"
        "  help [COMMAND]        show this help, or a command's (help stream: qex\n"
        "                        without a command)\n"
        "\n"
        "Common options:\n"
        "  -o, --output PATH     where pack and unpack write (see qex pack --help)\n"
        "  -c, --stdout          write to the standard output\n"
        "  -r, --recursive       take the matching files of folders and their subfolders\n"
        "  -f, --force           replace existing output files (never an input)\n"
        "  -u, --update          skip outputs that are up to date\n"
        "      --rm              remove each input once its output is final\n"
        "  -v, --verbose         tell what happens to each file\n"
        "  -q, --quiet           print nothing but errors\n"
        "  -T, --threads N       use N threads, on several files at once (default and\n"
        "                        0: one per core the process may run on)\n"
        "  -M, --memory-limit SIZE  the memory qex may take (e.g. 2G, 50%)\n"
        "  -h, --help            show this help (qex COMMAND --help: that command's)\n"
        "  -V, --version         show the version and the formats qex reads and writes\n"
        "\n"
        "With no FILE, or a FILE of -, qex reads the standard input (not a terminal)\n"
        "and writes to the standard output. Outputs get their input's permissions,\n"
        "modification time and (as root) owner. Exit status: 0 when every file\n"
        "succeeded or was skipped as up to date, 1 when any was refused or failed, 2\n"
        "for a usage error.\n",
        out);
}

// Builds a command's help from pieces written one after the other: usage and description down to
// the "Options:" line, then the writing options where the command writes files, then the options
// it alone has, then the common ones. For pack that makes four writes, for info two. The pieces
// add no separators, so their order is the order on the screen, and a piece that lost its final
// newline would run into the next.
void print_command_help(command_kind command, std::FILE* out) {
    // There is no default case, so a command added to command_kind prints nothing here until it
    // gets a case of its own. Each case ends in a break; without it the help of the next command
    // would follow in the same output.
    switch (command) {
        // This case is complete in one literal and adds neither shared block. The stream form
        // takes fewer options than pack (no -r, -u or --rm) and gives -T and -M a different
        // meaning, chunks of one stream in place of whole files, so the shared wording would be
        // wrong for it.
        case command_stream:
            std::fputs(
                "Usage: qex [OPTIONS] [FILE...]\n"
                "       qex -d [OPTIONS] [FILE.qex...]\n"
                "\n"
                "Compresses each FILE (any bytes) into FILE.qex, a qex stream: in chunks of\n"
                "about 8 MiB, each checked by its XXH3 checksum, every JPEG file found in\n"
                "them packed as qex pack packs it (and proven), the other bytes through zstd.\n"
                "With no FILE, the standard input goes to the standard output, as tar -I qex\n"
                "runs it. Chunks are coded on every core; memory stays within -M (256 MiB by\n"
                "default), whatever the length of the stream. -d decompresses: FILE.qex gives\n"
                "FILE; a stream cut short or damaged is an error, named with the chunk and\n"
                "its place. A packed file (qex pack's) given to -d is unpacked. A JPEG file\n"
                "is compressed as any bytes: qex photo.jpg writes a stream, about 100 bytes\n"
                "more than qex pack's compact file. qex -l lists a stream (sizes, chunks,\n"
                "JPEG files packed), qex -t tests it (every chunk decompressed and checked),\n"
                "qex info describes it.\n"
                "\n"
                "Options:\n"
                "  -d, --decompress      decompress\n"
                "  -c, --stdout          write to the standard output (several inputs give\n"
                "                        their streams one after the other, which -d reads\n"
                "                        as one)\n"
                "  -o, --output PATH     the output of the one input\n"
                "  -f, --force           replace existing output files (never an input)\n"
                "  -k, --keep            keep the inputs (the default)\n"
                "      --no-sync         do not wait for each file to reach the disk\n"
                "  -1 ... -9, --level N  the level of the JPEG files' compact files (5)\n"
                "  -T, --threads N       chunks on N threads (default and 0: one per core)\n"
                "  -M, --memory-limit SIZE  the memory the stream's chunks take at most\n"
                "                        (default 256 MiB)\n"
                "  -v, --verbose         tell what happens to each file\n"
                "  -q, --quiet           print nothing but errors\n"
                "  -h, --help            show this help\n",
                out);
            break;
        case command_pack:
            // The first piece stops right after the "Options:" line so that writing_options can
            // follow as the start of the list. The description comes before the options because it
            // states what they modify: inputs are kept unless --rm is given, and the form written
            // is the compact one unless --container is.
            std::fputs(
                "Usage: qex pack [OPTIONS] FILE.jpg...\n"
                "       qex pack [OPTIONS] --batch STREAM FILE.jpg...\n"
                "\n"
                "Packs each JPEG file into FILE.jpg.qex (the whole name kept), a compact file\n"
                "about a fifth smaller than the JPEG file, after proving that the packed\n"
                "file rebuilds the JPEG file byte for byte. What the coefficients cannot\n"
                "express is recorded, or the file is stored whole (-v names such files, with\n"
                "the reason); a file that is no JPEG file, a packed file already, or larger\n"
                "than half the memory limit is refused and produces nothing. Inputs are\n"
                "kept (unless --rm), and never overwritten. With -r, folders give their\n"
                "*.jpg, *.jpeg, *.jpe and *.jfif files (any case).\n"
                "\n"
                "Options:\n",
                out);
            // The options shared with unpack come first, so both commands show -o, -c, -f and the
            // rest at the same place, ahead of what only one of them accepts.
            std::fputs(writing_options, out);
            // Options that pack alone takes. Here --batch names a stream to write, while for
            // unpack, verify, info and list the same option names one to read, which is why its
            // text is repeated in each case and not shared. The default level is stated here as -5
            // and in the stream help as (5); the two must agree.
            std::fputs(
                "      --batch STREAM    write one batch stream (the format unqex reads) of the\n"
                "                        packed files, in input order (- for the standard\n"
                "                        output); refused files are left out, and names,\n"
                "                        permissions and times are not kept\n"
                "  -1 ... -9, --level N  how hard to pack: -1 fastest to unpack, -9 smallest,\n"
                "                        -5 the default; every level unpacks with every qex\n"
                "                        since levels exist\n"
                "      --container       write plain containers instead: every coefficient as\n"
                "                        a 16-bit number, larger than the JPEG file, for\n"
                "                        archivers with a coefficient model of their own\n",
                out);
            std::fputs(common_options, out);
            break;
        case command_unpack:
            // The usage lines show that -o is needed with --batch, as the JPEG files of a batch
            // stream have no names to derive outputs from. The numbering described here is by
            // place in the stream, with six digits, so the twelfth segment is 000012.jpg.
            std::fputs(
                "Usage: qex unpack [OPTIONS] FILE.qex...\n"
                "       qex unpack [OPTIONS] --batch STREAM -o FOLDER|-\n"
                "\n"
                "Rebuilds the JPEG file of each packed file: FILE.jpg.qex gives FILE.jpg (a\n"
                "name with no JPEG extension left gets .jpg). A packed file that does not\n"
                "convert is reported and gives nothing; so does a compact file whose rebuilt\n"
                "JPEG file does not have the length and checksum it states. From a batch stream the files are\n"
                "named 000001.jpg, 000002.jpg, ... in stream order; with -o - they go out as\n"
                "a batch stream of JPEG files (an empty segment for one that does not\n"
                "convert). The first error in writing stops the run.\n"
                "\n"
                "Options:\n",
                out);
            std::fputs(writing_options, out);
            // Unpack's own options: --batch reads here, and --salvage is offered by no other
            // command, because only unpack writes a JPEG file that could be given out in spite of
            // damage.
            std::fputs(
                "      --batch STREAM    read a batch stream (- for the standard input)\n"
                "      --salvage         write what a damaged container still gives (the image\n"
                "                        made of the coefficients that could be read), with a\n"
                "                        warning, as unqex does\n",
                out);
            std::fputs(common_options, out);
            break;
        case command_verify:
            // Verify writes nothing, so writing_options is left out and the list starts with
            // --batch. The description keeps two strengths of result apart: a compact file is
            // checked against a stored length and checksum, a plain container only shows that it
            // converts. The text that info prints for a plain container draws the same line, so
            // the two should be changed together.
            std::fputs(
                "Usage: qex verify [OPTIONS] FILE...\n"
                "       qex -t [OPTIONS] FILE...\n"
                "\n"
                "Packs each JPEG file in memory as qex pack would, rebuilds it from the packed\n"
                "file and compares, and tells each file that does not round-trip and why. A\n"
                "packed file is converted: a compact file is checked against the length and\n"
                "checksum of its JPEG file; a plain container carries no checksum, so this\n"
                "shows that it converts, not that it gives the original JPEG file. A batch\n"
                "stream gives each of its segments. A qex stream is decompressed, as zstd -t\n"
                "tests: every chunk's checksums and the end mark are checked, damage named\n"
                "with its chunk. Nothing is written. With -r, folders give their JPEG\n"
                "files, *.qex files and batch streams (*.qexb, *.jpgb).\n"
                "\n"
                "Options:\n"
                "      --batch STREAM    a batch stream (- for the standard input), before the\n"
                "                        files named\n",
                out);
            std::fputs(common_options, out);
            break;
        case command_info:
            // Info has the same --batch wording as verify and list, but its own line for --json,
            // since the document it writes has other fields than the one list writes. The fields
            // themselves are set by description_json and describe_stream in the info command.
            std::fputs(
                "Usage: qex info [OPTIONS] FILE...\n"
                "\n"
                "Describes a JPEG file or a packed file: size, frame type, components and\n"
                "sampling, scans, restart interval, padding bit, extra restart markers and\n"
                "trailing bytes; for a JPEG file whether it packs and into how many bytes,\n"
                "for a packed file its form and whether it converts. A batch stream gives\n"
                "each of its segments. A qex stream is described from its records: contents,\n"
                "saving, chunks, the JPEG files packed in it. With -r, folders give their\n"
                "JPEG files, *.qex files and batch streams (*.qexb, *.jpgb).\n"
                "\n"
                "Options:\n"
                "      --json            one JSON document on the standard output\n"
                "      --batch STREAM    a batch stream (- for the standard input), before the\n"
                "                        files named\n",
                out);
            std::fputs(common_options, out);
            break;
        case command_list:
            // The description tells which inputs are cheap to list and which are not: compact
            // files and qex streams are read from their records, while a JPEG file has to be
            // packed in memory to know its size. A reader with many JPEG files learns from this
            // why the listing takes time.
            std::fputs(
                "Usage: qex list [OPTIONS] FILE...\n"
                "       qex -l [OPTIONS] FILE...\n"
                "\n"
                "Lists packed files, one line each: packed size, JPEG size, saving, form, and\n"
                "what the container records beyond the coefficients (whole file, cut short,\n"
                "raw scans, gaps, end-of-band rule); then the totals. A compact file is read\n"
                "without decoding its bands; a JPEG file is packed in memory, to show what\n"
                "qex pack would write. A batch stream gives each of its segments. A qex\n"
                "stream is read from its records, as zstd -l reads frames: its size, its\n"
                "contents' (in the JPEG column), saving, chunks and JPEG files packed. With\n"
                "-r, folders give their JPEG files, *.qex files and batch streams.\n"
                "\n"
                "Options:\n"
                "      --json            one JSON document on the standard output, with exact\n"
                "                        sizes and the recorded facts in words\n"
                "      --batch STREAM    a batch stream (- for the standard input), before the\n"
                "                        files named\n",
                out);
            std::fputs(common_options, out);
            break;
        case command_none:
            // Without a command the general help is the answer, so a caller can pass on whatever
            // command it has parsed without testing for command_none first.
            print_help(out);
            break;
    }
}

// Fills seven places from six different values: the program version, then the oldest and newest
// compact version read, the container version, the compact version written, the one written for
// embedded images, and the container version again. The container version is passed twice because
// it stands under both reads and writes. The arguments must keep the order of the places, and the
// int casts make each number match its %d whatever type the constant has.
void print_version(std::FILE* out) {
    // The versions come from the format's own constants, which its readers
    // and writers use.
    std::fprintf(out,
                 "qex %s\n"
                 "reads:  JPEG files (Huffman-coded baseline, extended and progressive, 8-bit);\n"
                 "        compact files, format versions %d to %d (every level);\n"
                 "        plain containers, format version %d; batch streams of either\n"
                 "writes: compact files, format version %d (%d for a JPEG file with images\n"
                 "        embedded in it); with --container plain containers, format\n"
                 "        version %d; JPEG files; batch streams\n"
                 "Copyright (c) The qex developers. MIT License.\n",
                 QEX_VERSION, int(compact_first_format_version), int(compact_newest_version), int(container_version),
                 int(compact_format_version), int(compact_embedding_version), int(container_version));
}
