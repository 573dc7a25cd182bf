/*
 * Answers a command line that consists of one standard option; with more or fewer arguments, or
 * any other word, nothing is written and *status stays untouched.
 */
#include "standard_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vemo {

bool answerStandardOption(int argc, char** argv, const char* program, const char* usage,
                          int* status) {
    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--help") == 0)
        std::fputs(usage, stdout);
    else if (std::strcmp(argv[1], "--version") == 0)
        std::printf("%s %s\n", program, VEMO_VERSION);
    else
        return false;
    *status = 0;
    // Buffered text may fail only when flushed, so the status is corrected after this.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
                     std::strerror(errno));
        *status = 1;
    }
    return true;
}

}  // namespace vemo
