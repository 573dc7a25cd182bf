#include "image_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "model_image.h"
#include "snapshot_image.h"

namespace vemo {
namespace {

// Appends up to wanted bytes; false on a read error, with errno. From a
// pipe the bytes grow by doubling, but never past what is wanted: the
// replay's memory is counted in multiples of the image.
bool readUpTo(std::FILE* file, std::size_t wanted, std::vector<UCHAR>* bytes) {
    std::vector<UCHAR> chunk(std::min<std::size_t>(wanted, 65536));
    while (wanted > 0) {
        std::size_t n = std::fread(chunk.data(), 1, std::min(chunk.size(), wanted), file);
        if (bytes->capacity() - bytes->size() < n)
            bytes->reserve(bytes->size() + std::min(wanted, std::max(bytes->size(), n)));
        bytes->insert(bytes->end(), chunk.begin(), chunk.begin() + n);
        wanted -= n;
        if (n == 0 || std::ferror(file) || std::feof(file))
            break;
    }
    return !std::ferror(file);
}

bool cannotRead(std::string* error) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return false;
}

// The rest of a model image after its first bytes. Its header fixes its
// size: a regular file of any other size is refused unread.
bool readModelImage(std::FILE* file, std::vector<UCHAR>* bytes, std::string* error) {
    if (bytes->size() < MODEL_IMAGE_HEADER_SIZE &&
        !readUpTo(file, MODEL_IMAGE_HEADER_SIZE - bytes->size(), bytes))
        return cannotRead(error);
    ModelImageHeader header;
    if (bytes->size() < MODEL_IMAGE_HEADER_SIZE)
        return true;  // what there is, for parseModelImage to name the missing field
    if (!parseModelImageHeader(*bytes, &header, error))
        return false;
    std::size_t limit = std::size_t(modelImageSize(header)) + 1;
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) {
        if (!checkModelImageSize(header, std::uint64_t(status.st_size), error))
            return false;
        bytes->reserve(limit - 1);
    }
    if (!readUpTo(file, limit - bytes->size(), bytes))
        return cannotRead(error);
    return true;
}

bool readOpenFile(std::FILE* file, std::vector<UCHAR>* bytes, std::string* error) {
    bytes->clear();
    if (!readUpTo(file, IMAGE_HEADER_SIZE, bytes))
        return cannotRead(error);
    // Nothing else tells a snapshot image from any other file.
    if (!beginsWithImageMagic(*bytes) && !beginsWithModelImageMagic(*bytes)) {
        *error = "not a snapshot image";
        return false;
    }
    if (beginsLikeModelImage(*bytes))
        return readModelImage(file, bytes, error);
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
    if (!readUpTo(file, limit - IMAGE_HEADER_SIZE, bytes))
        return cannotRead(error);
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
