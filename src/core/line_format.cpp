/*
 * Turns numbers into characters in a buffer the caller owns, and writes text to a stream. The two
 * number writers return the position after their last character, so calls can chain along one
 * buffer.
 */
#include "line_format.h"

#include <cstring>

#include "case_rules.h"

namespace vemo {

// The buffer at p needs room for the larger of width and 20 characters, and no null is written.
char* putDecimal(char* p, std::uint64_t value, int width) {
    char digits[20];
    int n = 0;
    // Most numbers fit 32 bits, whose division costs a fraction.
    for (; value > 0xFFFFFFFFu; value /= 10)
        digits[n++] = char('0' + value % 10);
    std::uint32_t low = std::uint32_t(value);
    // Runs at least once, so that 0 still gives a digit. 305 is stored as 5, 0, 3 and copied out
    // backwards below.
    do {
        digits[n++] = char('0' + low % 10);
        low /= 10;
    } while (low);
    for (int pad = width - n; pad > 0; --pad)
        *p++ = ' ';
    while (n)
        *p++ = digits[--n];
    return p;
}

char* putHex4(char* p, std::uint16_t value) {
    static const char HEX[] = "0123456789abcdef";
    for (int shift = 12; shift >= 0; shift -= 4)
        *p++ = HEX[(value >> shift) & 0xF];
    return p;
}

long putText(std::FILE* fp, const char* text, std::size_t length, bool lowerCase) {
    if (!lowerCase)
        return std::fwrite(text, 1, length, fp) == length ? long(length) : -1;
    char chunk[256];
    for (std::size_t done = 0; done < length;) {
        std::size_t n = length - done < sizeof chunk ? length - done : sizeof chunk;
        for (std::size_t i = 0; i < n; ++i)
            chunk[i] = char(fold((unsigned char)text[done + i]));
        if (std::fwrite(chunk, 1, n, fp) != n)
            return -1;
        done += n;
    }
    return long(length);
}

}  // namespace vemo
