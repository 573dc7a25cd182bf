// Text cut to the columns of a terminal: a character is never split, and
// a wide one fills two.
#ifndef VEMO_DISPLAY_WIDTH_H
#define VEMO_DISPLAY_WIDTH_H

#include <cstddef>
#include <string>

namespace vemo {

// The longest start of text that fills at most width columns in the
// current locale, padded with spaces to width where pad. A byte or
// character the locale cannot show (not of its encoding, or not printable)
// stands as one '?'.
std::string fittedToColumns(const std::string& text, std::size_t width, bool pad = false);

}  // namespace vemo

#endif
