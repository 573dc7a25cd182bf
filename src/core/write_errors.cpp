/*
 * Holds one stream's errno between calls: noteWrite stores it, and writeFailure prefers it to the
 * flush's own and clears it.
 */
#include "write_errors.h"

#include <cerrno>

namespace vemo {

namespace {

// One stream is written at a time: the answer's.
struct Failure {
    std::FILE* stream = nullptr;
    int error = 0;
};

Failure failure;

}  // namespace

void noteWrite(std::FILE* out) {
    // ferror stays set, so the stream test keeps later calls from overwriting the first reason.
    if (failure.stream != out && std::ferror(out)) {
        failure.stream = out;
        failure.error = errno;
    }
}

int writeFailure(std::FILE* out) {
    const int noted = failure.stream == out ? failure.error : 0;
    failure = Failure();
    errno = 0;
    if (std::fflush(out) == 0 && !std::ferror(out))
        return 0;
    if (noted != 0)
        return noted;
    return errno != 0 ? errno : EIO;
}

}  // namespace vemo
