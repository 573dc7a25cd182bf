#include "terminal_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text_columns.h"
#include "write_errors.h"

namespace vemo {

bool isTerminal(std::FILE* out) { return isatty(fileno(out)) == 1; }

int writeAligned(const char* program, std::FILE* out, std::FILE* err,
                 const std::function<int(std::FILE*)>& write) {
    // In memory, not a file: a file would be one of this process's own,
    // read with the rest of the snapshot, and /tmp may be full, read-only
    // or on a filesystem whose server does not answer.
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* scratch = open_memstream(&bytes, &size);
    if (!scratch) {
        std::fprintf(err, "%s: cannot lay out the answer: %s\n", program, std::strerror(errno));
        return 1;
    }
    const int status = write(scratch);
    const bool whole = std::fflush(scratch) == 0 && !std::ferror(scratch);
    std::fclose(scratch);
    const std::string text = bytes ? std::string(bytes, size) : std::string();
    std::free(bytes);
    if (!whole) {
        std::fprintf(err, "%s: cannot lay out the answer: out of memory\n", program);
        return 1;
    }
    const std::string aligned = alignColumns(text);
    std::fwrite(aligned.data(), 1, aligned.size(), out);
    noteWrite(out);
    if (int error = writeFailure(out)) {
        std::fprintf(err, "%s: cannot write to standard output: %s\n", program, std::strerror(error));
        return 1;
    }
    return status;
}

}  // namespace vemo
