#include "run_report.h"

#include <sstream>
#include <stdexcept>

#include "vemo.h"

namespace fixture {

bool operator==(const Outcome& a, const Outcome& b) {
    return a.out == b.out && a.err == b.err && a.status == b.status;
}

namespace {

void printQuoted(const std::string& text, std::ostream* os) {
    *os << '"';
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
    std::fflush(stream);
    std::rewind(stream);
    std::string content;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stream)) > 0)
        content.append(chunk, n);
    return content;
}

Outcome runReport(vemo::Platform& platform, bool indexed) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err)
        throw std::runtime_error("no temporary file");
    int status = vemo::vemo(platform, out, err, "vemo", indexed);
    Outcome outcome{contentOf(out), contentOf(err), status};
    std::fclose(out);
    std::fclose(err);
    return outcome;
}

Outcome runReport(const SnapshotBuilder& snapshot, const Modules& modules) {
    vemo::ReplayPlatform indexedPlatform = snapshot.platform(modules);
    vemo::ReplayPlatform plainPlatform = snapshot.platform(modules);
    Outcome indexed = runReport(indexedPlatform, true);
    Outcome plain = runReport(plainPlatform, false);
    if (!(indexed == plain)) {
        std::ostringstream difference;
        difference << "indexed lookups and plain walks disagree; indexed:";
        PrintTo(indexed, &difference);
        difference << "plain:";
        PrintTo(plain, &difference);
        throw std::logic_error(difference.str());
    }
    return indexed;
}

}  // namespace fixture
