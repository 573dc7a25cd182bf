// vemo-capture FILE: saves the live snapshot as a snapshot image.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "host_platform.h"
#include "output_file.h"
#include "snapshot_image.h"

namespace {

const int EXIT_FAILED = 1;
const int EXIT_USAGE = 2;

const char USAGE[] =
    "usage: vemo-capture FILE\n"
    "Takes a snapshot of this system as vemo does and saves it as a snapshot\n"
    "image in FILE (\"-\" for standard output), for vemo-replay.\n"
    "Exit status: 0 image written, 1 the snapshot or the write failed, 2 usage.\n";

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "vemo-capture: %s\n", message.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            return fail(EXIT_FAILED, "cannot write to standard output");
        return 0;
    }
    if (argc != 2)
        return fail(EXIT_USAGE, "expected one output file, or - for standard output (see --help)");
    std::string name = argv[1];
    if (name.size() > 1 && name[0] == '-')
        return fail(EXIT_USAGE, "unknown option " + name + " (see --help)");
    if (name.empty())
        return fail(EXIT_USAGE, "the output file name is empty");

    std::unique_ptr<vemo::Platform> platform = vemo::makeHostPlatform();
    if (!platform)
        return fail(EXIT_FAILED, "no snapshot source on this host");
    vemo::SnapshotImage image;
    std::string error;
    if (!vemo::captureSnapshot(*platform, &image, &error))
        return fail(EXIT_FAILED, error);
    if (!vemo::writeOutputFile(name, vemo::serializeImage(image), &error))
        return fail(EXIT_FAILED, error);
    return 0;
}
