/*
 * Runs the report and the literal walks, catches what each writes in memory, and holds one against
 * the other. A snapshot is turned into two platforms, runCompared sends one through each
 * implementation by way of collect, and the report's outcome is returned only if the two agree. On
 * disagreement both outcomes go, with control bytes spelled out, into the text of the exception.
 */
#include "run_report.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "literal_report.h"
#include "os2_run.h"

namespace fixture {

bool operator==(const Outcome& a, const Outcome& b) {
    return a.out == b.out && a.err == b.err && a.status == b.status;
}

namespace {

void printQuoted(const std::string& text, std::ostream* os) {
    *os << '"';
    // Unsigned, because a plain char may be negative from 0x80 up and would then index the digits
    // out of range. Byte 0xE9 gives digits 14 and 9, printed as \xe9.
    for (unsigned char c : text) {
        if (c == '\n')
            *os << "\\n";
        else if (c == '\t')
            *os << "\\t";
        else if (c == '\\')
            *os << "\\\\";
        else if (c < 0x20 || c >= 0x7F)
            *os << "\\x" << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
        else
            *os << c;
    }
    *os << '"';
}

}  // namespace

void PrintTo(const Outcome& outcome, std::ostream* os) {
    *os << "\n  out: ";
    printQuoted(outcome.out, os);
    *os << "\n  err: ";
    printQuoted(outcome.err, os);
    *os << "\n  status: " << outcome.status << "\n";
}

std::string contentOf(std::FILE* stream) {
    // Between writing and reading, an update stream needs a flush or a reposition.
    std::fflush(stream);
    std::rewind(stream);
    std::string content;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stream)) > 0)
        content.append(chunk, n);
    return content;
}

namespace {

// Memory streams: the randomized tests run the report many thousand times.
template <typename Run>
Outcome collect(Run run) {
    char* outText = nullptr;
    char* errText = nullptr;
    std::size_t outSize = 0;
    std::size_t errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    if (!out || !err)
        throw std::runtime_error("no memory stream");
    int status = run(out, err);
    // Closing a memory stream sets its text and size.
    std::fclose(out);
    std::fclose(err);
    // Built from the sizes, so zero bytes in the output survive, and copied before the buffers,
    // which are the caller's to free, go away.
    Outcome outcome{std::string(outText, outSize), std::string(errText, errSize), status};
    std::free(outText);
    std::free(errText);
    return outcome;
}

}  // namespace

Outcome runReport(vemo::Os2KernelServices& platform) {
    return collect([&](std::FILE* out, std::FILE* err) { return vemo::vemo(platform, out, err); });
}

Outcome runLiteralReport(vemo::Os2KernelServices& platform) {
    return collect([&](std::FILE* out, std::FILE* err) {
        return reference::literalReport(platform, out, err);
    });
}

Outcome runCompared(vemo::Os2KernelServices& product, vemo::Os2KernelServices& literal) {
    Outcome report = runReport(product);
    Outcome walked = runLiteralReport(literal);
    // A snapshot the literal walks fault on can never be reported.
    bool agree = report.status == 0 ? report == walked : report.out.empty();
    // A report with status 0 must match in out, err and status; one with any other status need
    // only have written nothing to out.
    if (!agree) {
        std::ostringstream difference;
        difference << "the report and the literal walks disagree; report:";
        PrintTo(report, &difference);
        difference << "literal walks:";
        PrintTo(walked, &difference);
        throw std::logic_error(difference.str());
    }
    return report;
}

Outcome runReport(const SnapshotBuilder& snapshot, const Modules& modules) {
    // One platform for each run, so the literal walks do not start on one the report has already
    // used.
    vemo::ReplayPlatform product = snapshot.platform(modules);
    vemo::ReplayPlatform literal = snapshot.platform(modules);
    return runCompared(product, literal);
}

}  // namespace fixture
