// Arbitrary bytes as an image file: the reader must refuse them with one
// line that names a place inside the file, or give back an image that
// writes out to the same content and whose report ends in status 0, or in
// status 1 with one line of error and no report, never reading outside its
// buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_checks.h"
#include "replay_platform.h"
#include "snapshot_image.h"
#include "os2_run.h"

namespace {

void check(bool holds, const char* what) { fuzzcheck::check(holds, "image fuzzer", what); }

void checkRefusal(const std::string& error, std::size_t size) {
    fuzzcheck::checkRefusal(error, size, "image fuzzer");
}

struct Run {
    int status;
    std::string out;
    std::string err;
};

using fuzzcheck::drained;

Run runReport(vemo::Os2KernelServices& platform) {
    char* outText = nullptr;
    std::size_t outSize = 0;
    char* errText = nullptr;
    std::size_t errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    check(out != nullptr && err != nullptr, "cannot open the report's streams");
    int status = vemo::vemo(platform, out, err);
    std::string report = drained(out, outText, outSize);
    return Run{status, report, drained(err, errText, errSize)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {

    std::vector<vemo::UCHAR> bytes(data, data + size);
    vemo::SnapshotImage image{0, {}, {}};
    std::string error;
    if (!vemo::parseImage(bytes, &image, &error)) {
        checkRefusal(error, size);
        return 0;
    }
    // Entries may come in any order; written back they come in handle order,
    // the same size and read back as the same image.
    std::vector<vemo::UCHAR> written = vemo::serializeImage(image);
    vemo::SnapshotImage reread{0, {}, {}};
    check(written.size() == size && vemo::parseImage(written, &reread, &error) &&
              reread == image,
          "image does not write back to its own content");

    vemo::ReplayPlatform platform(std::move(image.buffer), image.base, std::move(image.modules));
    Run run = runReport(platform);
    // A snapshot is checked whole first: a failed report printed nothing.
    if (run.status != 0)
        check(run.out.empty(), "failed report wrote to standard output");
    int status = run.status;
    const std::string& said = run.err;
    if (status == 0) {
        check(said.empty(), "report succeeded with an error line");
    } else {
        check(status == 1, "report ended with a status other than 0 or 1");
        check(!said.empty() && said.find('\n') == said.size() - 1,
              "failed report did not write exactly one error line");
    }
    return 0;
}
