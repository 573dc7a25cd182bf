// vemo: the report of this system's live snapshot.
#include <cstdio>
#include <cstring>

#include "host_platform.h"
#include "standard_options.h"
#include "vemo.h"

namespace {

const int EXIT_FAILED = 1;
const int EXIT_USAGE = 2;

const char USAGE[] =
    "usage: vemo [--help | --version]\n"
    "Writes which process has which system file open, from one snapshot of\n"
    "this system: the process table, then the files no process accounts for.\n"
    "Exit status: 0 report written, 1 no report, 2 usage.\n";

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    if (vemo::answerStandardOption(argc, argv, "vemo", USAGE, &status))
        return status;
    if (argc > 1) {
        // Name the first argument that cannot stand where it is.
        bool option = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0;
        const char* unexpected = option ? argv[2] : argv[1];
        std::fprintf(stderr, "vemo: unexpected argument %s; usage: vemo [--help | --version]\n",
                     unexpected);
        return EXIT_USAGE;
    }
    // A kernel's own snapshot where there is one, else the host's model.
    if (std::unique_ptr<vemo::Platform> platform = vemo::makeHostPlatform())
        return vemo::vemo(*platform, stdout, stderr, "vemo");
    std::unique_ptr<vemo::SnapshotSource> source = vemo::makeHostSource();
    if (!source) {
        std::fputs("vemo: no snapshot source on this host\n", stderr);
        return EXIT_FAILED;
    }
    return vemo::vemo(*source, stdout, stderr, "vemo");
}
