// The case rules of OS/2 paths: only "A" to "Z" have a lower case, under
// every code page.
#ifndef VEMO_CASE_RULES_H
#define VEMO_CASE_RULES_H

namespace vemo {

inline bool isUpper(unsigned char c) { return c >= 0x41 && c <= 0x5A; }
inline unsigned char fold(unsigned char c) { return isUpper(c) ? (unsigned char)(c + 0x20) : c; }

}  // namespace vemo

#endif
