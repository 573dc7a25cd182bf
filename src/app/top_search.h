// What the search of vemo --top asks about, read as the command line reads
// its operands: FILE, -m PATH for its filesystem, PORT/tcp, PORT/udp or
// :PORT.
#ifndef VEMO_TOP_SEARCH_H
#define VEMO_TOP_SEARCH_H

#include <string>

#include "file_question.h"

namespace vemo {

// Reads text into *question; false with a one-line *error (what is wrong,
// or why the file cannot be examined) where it asks nothing.
bool readTopSearch(const std::string& text, FileQuestion* question, std::string* error);

}  // namespace vemo

#endif
