#include "image_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "snapshot_image.h"

namespace vemo {
namespace {

// Appends up to wanted bytes; false on a read error, with errno.
bool readUpTo(std::FILE* file, std::size_t wanted, std::vector<UCHAR>* bytes) {
    std::vector<UCHAR> chunk(std::min<std::size_t>(wanted, 65536));
    while (wanted > 0) {
        std::size_t n = std::fread(chunk.data(), 1, std::min(chunk.size(), wanted), file);
        bytes->insert(bytes->end(), chunk.begin(), chunk.begin() + n);
        wanted -= n;
        if (n == 0 || std::ferror(file) || std::feof(file))
            break;
    }
    return !std::ferror(file);
}

bool readOpenFile(std::FILE* file, std::vector<UCHAR>* bytes, std::string* error) {
    bytes->clear();
    if (!readUpTo(file, IMAGE_HEADER_SIZE, bytes)) {
        *error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    // A header that cannot be right ends the reading: the rest may be huge.
    ImageHeader header;
    if (bytes->size() < IMAGE_HEADER_SIZE)
        return true;  // what there is, for parseImage to name the missing field
    if (!parseImageHeader(*bytes, &header, error))
        return false;
    std::size_t limit = largestImage(header) + 1;
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) {
        std::size_t size = std::size_t(status.st_size);
        if (size < IMAGE_HEADER_SIZE + std::size_t(header.length)) {
            *error = "file too short for the buffer image of " + std::to_string(header.length) +
                     " bytes at byte offset " + std::to_string(IMAGE_HEADER_SIZE);
            return false;
        }
        bytes->reserve(std::min(size, limit));
    }
    if (!readUpTo(file, limit - IMAGE_HEADER_SIZE, bytes)) {
        *error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool readImageFile(const std::string& name, std::vector<UCHAR>* bytes, std::string* error) {
    bool standardInput = name == "-";
    std::FILE* file = standardInput ? stdin : std::fopen(name.c_str(), "rb");
    if (!file) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    bool ok = readOpenFile(file, bytes, error);
    if (!standardInput)
        std::fclose(file);
    return ok;
}

}  // namespace vemo
