// The report's fields written by hand: millions of lines go through here,
// and a formatted print per line would cost more than the rest of the run.
#ifndef VEMO_LINE_FORMAT_H
#define VEMO_LINE_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>


namespace vemo {

// Writes value in decimal at p, right-aligned in width characters padded
// with spaces (never cut); returns the end.
char* putDecimal(char* p, std::uint64_t value, int width = 0);

// Writes the four lower-case hexadecimal digits of value at p.
char* putHex4(char* p, std::uint16_t value);

// Writes the length bytes of text to fp, lower-cased when lowerCase is
// set; the number of bytes, or -1 when the write failed.
long putText(std::FILE* fp, const char* text, std::size_t length, bool lowerCase);

}  // namespace vemo

#endif
