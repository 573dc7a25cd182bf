#include "run_report.h"

#include <stdexcept>

#include "vemo.h"

namespace fixture {

std::string contentOf(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string content;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stream)) > 0)
        content.append(chunk, n);
    return content;
}

Outcome runReport(vemo::Platform& platform) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err)
        throw std::runtime_error("no temporary file");
    int status = vemo::vemo(platform, out, err);
    Outcome outcome{contentOf(out), contentOf(err), status};
    std::fclose(out);
    std::fclose(err);
    return outcome;
}

}  // namespace fixture
