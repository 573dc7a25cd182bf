// What the image fuzzers check alike: every refusal of an image reader is
// one line that ends in the byte offset of the fault, inside the file.
#ifndef VEMO_FUZZ_CHECKS_H
#define VEMO_FUZZ_CHECKS_H

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzcheck {

// Aborts with "FUZZER: what" unless holds.
inline void check(bool holds, const char* fuzzer, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "%s: %s\n", fuzzer, what);
        std::abort();
    }
}

inline void checkRefusal(const std::string& error, std::size_t size, const char* fuzzer) {
    check(!error.empty() && error.find('\n') == std::string::npos, fuzzer,
          "refusal is not one line");
    const std::string marker = " at byte offset ";
    std::size_t at = error.rfind(marker);
    check(at != std::string::npos, fuzzer, "refusal names no byte offset");
    std::string digits = error.substr(at + marker.size());
    check(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos, fuzzer,
          "refusal ends in something other than its offset");
    check(std::stoull(digits) <= size, fuzzer, "refusal names an offset past the end of the file");
}

// The text of a memory stream; closing it sets its text and size, so they
// are read after.
inline std::string drained(std::FILE* stream, char*& text, std::size_t& size) {
    std::fclose(stream);
    std::string content(text, size);
    std::free(text);
    return content;
}

}  // namespace fuzzcheck

#endif
