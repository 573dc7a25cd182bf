// vemo-capture FILE: saves the live snapshot as a snapshot image.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "capture.h"
#include "command_line.h"
#include "host_system.h"
#include "host_source.h"
#include "output_file.h"
#include "output_watch.h"
#include "privilege_guard.h"
#include "snapshot_image.h"

namespace {

// No constant stands for success: main returns a plain 0 once the image is committed.
const int EXIT_FAILED = 1;
const int EXIT_USAGE = 2;

const char USAGE_HEAD[] =
    "usage: vemo-capture " VEMO_USAGE_READER_SYNOPSIS "[--] FILE\n"
    "       vemo-capture -h | --help | -V | --version\n"
    "Takes a snapshot of this system as vemo does and saves it as a snapshot\n"
    "image in FILE (\"-\" for standard output, never a terminal), for vemo-replay.\n"
    "A regular file is replaced whole by one of mode 0600 that is the runner's,\n"
    "never another user's file in a sticky world-writable directory; a symbolic\n"
    "link is followed where the system would follow it for this user; a socket\n"
    "is written to directly; a FIFO or a device is refused.\n";

const char USAGE_TAIL[] =
    "Exit status: 0 image written, 1 the snapshot or the write failed, 2 usage.\n";

// Hands status back unchanged, so that a caller can report and leave in one statement, as in
// return fail(EXIT_FAILED, error).
int fail(int status, const std::string& message) {
    std::fprintf(stderr, "vemo-capture: %s\n", message.c_str());
    return status;
}

// A kernel's snapshot services keep their own snapshot (OS/2); any other
// host's snapshot is kept as its model.
bool capture(const std::string& reader, std::vector<vemo::UCHAR>* bytes, std::string* error) {
    // The reader plays no part on OS/2. Elsewhere it picks the source that the model is collected
    // from.
    if (vemo::hostIsOs2()) {
        std::unique_ptr<vemo::Os2KernelServices> kernel = vemo::makeOs2KernelServices();
        vemo::SnapshotImage image;
        if (!vemo::captureSnapshot(*kernel, &image, error))
            return false;
        *bytes = vemo::serializeImage(image);
        return true;
    }
    std::unique_ptr<vemo::SnapshotSource> source = vemo::makeHostSource(reader);
    if (!source) {
        *error = "no snapshot source on this host";
        return false;
    }
    return vemo::captureModel(*source, bytes, error);
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before anything in argv is looked at, so no operand has been acted on if the run is
    // refused.
    vemo::refuseGainedPrivileges("vemo-capture");
    vemo::CommandLine line;
    int status = 0;
    vemo::OptionSet accepted;
    accepted.reader = vemo::knownHostReader("bpf");
    // False ends the run at once with whatever the call left in status.
    if (!vemo::readCommandLine(argc, argv, "vemo-capture", {USAGE_HEAD, USAGE_TAIL}, accepted, &line, &status))
        return status;
    if (line.operands.empty())
        return vemo::usageError("vemo-capture", "missing output file");
    if (line.operands.size() > 1)
        return vemo::usageError("vemo-capture",
                                "unexpected argument " + vemo::quoted(line.operands[1]));
    const std::string& name = line.operands[0];
    if (name.empty())
        return vemo::usageError("vemo-capture", vemo::quoted(name) + " is not a file name");
    // Only the exact operand "-" stands for standard output; "./-" passes this test as a file
    // name. The terminal is refused as usage, with 2, before any output is opened.
    if (name == "-" && isatty(STDOUT_FILENO))
        return fail(EXIT_USAGE, "standard output is a terminal; redirect it or name a file");

    if (name == "-")
        vemo::endWhenOutputCloses(STDOUT_FILENO, "vemo-capture", false);
    // The output first: a target that cannot be written costs no snapshot.
    vemo::OutputFile output;
    // One string serves all three steps below. Each returns as soon as it fails, so the message
    // printed is that of the step that failed.
    std::string error;
    if (!output.open(name, &error))
        return fail(EXIT_FAILED, error);
    std::vector<vemo::UCHAR> bytes;
    if (!capture(line.reader, &bytes, &error))
        return fail(EXIT_FAILED, error);
    // Reached only with the whole image in bytes: a snapshot that fails returns above without a
    // commit.
    if (!output.commit(bytes, &error))
        return fail(EXIT_FAILED, error);
    return 0;
}
