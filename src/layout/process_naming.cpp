#include "process_naming.h"

#include <cstring>

namespace vemo {

void baseName(const UCHAR* path, UCHAR* name) {
    const char* text = reinterpret_cast<const char*>(path);
    const char* start = std::strrchr(text, '\\');
    start = start ? start + 1 : text;
    // A leading dot is part of the name (".profile"), not an extension.
    const char* end = std::strrchr(start, '.');
    if (!end || end == start)
        end = start + std::strlen(start);
    std::size_t length = std::size_t(end - start);
    for (std::size_t i = 0; i < length; ++i)
        name[i] = fold(UCHAR(start[i]));
    name[length] = 0;
}

}  // namespace vemo
