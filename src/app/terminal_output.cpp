#include "terminal_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "text_columns.h"
#include "write_errors.h"

namespace vemo {

bool isTerminal(std::FILE* out) { return isatty(fileno(out)) == 1; }

int writeAligned(const char* program, std::FILE* out, std::FILE* err,
                 const std::function<int(std::FILE*)>& write) {
    std::FILE* scratch = std::tmpfile();
    if (!scratch) {
        std::fprintf(err, "%s: cannot make a scratch file: %s\n", program, std::strerror(errno));
        return 1;
    }
    const int status = write(scratch);
    std::string text;
    char buffer[1 << 16];
    std::rewind(scratch);
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, scratch)) > 0;)
        text.append(buffer, n);
    const bool readBack = !std::ferror(scratch);
    std::fclose(scratch);
    if (!readBack) {
        std::fprintf(err, "%s: cannot read the scratch file back\n", program);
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
