#include "image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "snapshot_image.h"

namespace vemo {

bool readImageFile(const std::string& name, std::vector<UCHAR>* bytes, std::string* error) {
    bool standardInput = name == "-";
    std::FILE* file = standardInput ? stdin : std::fopen(name.c_str(), "rb");
    if (!file) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    bytes->clear();
    std::vector<UCHAR> chunk(65536);
    while (bytes->size() <= IMAGE_MAX_FILE) {
        std::size_t wanted = std::min(chunk.size(), IMAGE_MAX_FILE + 1 - bytes->size());
        std::size_t n = std::fread(chunk.data(), 1, wanted, file);
        bytes->insert(bytes->end(), chunk.begin(), chunk.begin() + n);
        if (n < wanted)
            break;
    }
    bool failed = std::ferror(file) != 0;
    int readErrno = errno;
    if (!standardInput)
        std::fclose(file);
    if (failed) {
        *error = std::string("cannot read: ") + std::strerror(readErrno);
        return false;
    }
    return true;
}

}  // namespace vemo
