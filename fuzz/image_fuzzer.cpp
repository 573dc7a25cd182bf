// Arbitrary bytes as an image file: the reader must refuse them with one
// line that names a place inside the file, or give back an image that
// writes out to the same content and whose report ends in status 0, or in
// status 1 with one line of error, never reading outside its buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "replay_platform.h"
#include "snapshot_image.h"
#include "vemo.h"

namespace {

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "image fuzzer: %s\n", what);
        std::abort();
    }
}

void checkRefusal(const std::string& error, std::size_t size) {
    check(!error.empty() && error.find('\n') == std::string::npos, "refusal is not one line");
    const std::string marker = " at byte offset ";
    std::size_t at = error.rfind(marker);
    check(at != std::string::npos, "refusal names no byte offset");
    std::string digits = error.substr(at + marker.size());
    check(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos,
          "refusal ends in something other than its offset");
    check(std::stoull(digits) <= size, "refusal names an offset past the end of the file");
}

struct Run {
    int status;
    std::string out;
    std::string err;
};

// Closing a memory stream sets its text and size, so they are read after.
std::string drained(std::FILE* stream, char*& text, std::size_t& size) {
    std::fclose(stream);
    std::string content(text, size);
    std::free(text);
    return content;
}

Run runReport(vemo::Platform& platform, bool indexed) {
    char* outText = nullptr;
    std::size_t outSize = 0;
    char* errText = nullptr;
    std::size_t errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    check(out != nullptr && err != nullptr, "cannot open the report's streams");
    int status = vemo::vemo(platform, out, err, "vemo", indexed);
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

    vemo::ReplayPlatform platform(image.buffer, image.base, image.modules);
    Run indexed = runReport(platform, true);
    // The indexed lookups must answer exactly as the plain walks: same
    // report, same fault at the same moment. The plain walks take time in
    // the cube of a crafted snapshot's size, so only small ones are compared.
    if (image.buffer.size() <= 4096) {
        vemo::ReplayPlatform plainPlatform(std::move(image.buffer), image.base,
                                           std::move(image.modules));
        Run plain = runReport(plainPlatform, false);
        check(indexed.status == plain.status && indexed.out == plain.out &&
                  indexed.err == plain.err,
              "indexed lookups and plain walks disagree");
    }
    int status = indexed.status;
    const std::string& said = indexed.err;
    if (status == 0) {
        check(said.empty(), "report succeeded with an error line");
    } else {
        check(status == 1, "report ended with a status other than 0 or 1");
        check(!said.empty() && said.find('\n') == said.size() - 1,
              "failed report did not write exactly one error line");
    }
    return 0;
}
