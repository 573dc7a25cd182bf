#include "image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The text of a model image, which ends the file, holds no NUL: read in
// pieces before the records, so that a file the size its header announces
// but of nothing (a sparse one) is refused at once, in little memory.
bool checkTextFirst(int fd, const ModelImageHeader& header, std::string* error) {
    const std::uint64_t start = modelImageTextOffset(header);
    std::vector<char> chunk(65536);
    for (std::uint64_t done = 0; done < header.textLength;) {
        std::size_t wanted = std::size_t(std::min<std::uint64_t>(chunk.size(), header.textLength - done));
        ssize_t n = pread(fd, chunk.data(), wanted, off_t(start + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return true;  // the reading proper says what is wrong
        if (const void* nul = std::memchr(chunk.data(), 0, std::size_t(n))) {
            *error = nulInTextError(start + done + std::uint64_t(static_cast<const char*>(nul) - chunk.data()));
            return false;
        }
        done += std::uint64_t(n);
    }
    return true;
}

bool cannotRead(std::string* error) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return false;
}

// The rest of a model image after its first bytes. Its header fixes its
// size: a regular file of any other size is refused unread.
bool readModelImage(std::FILE* file, std::vector<UCHAR>* bytes, std::string* error) {
    // The first header's bytes say the version, and so the whole header's size.
    std::size_t headerSize = MODEL_IMAGE_HEADER_SIZE;
    for (int pass = 0; pass < 2; ++pass) {
        if (bytes->size() < headerSize && !readUpTo(file, headerSize - bytes->size(), bytes))
            return cannotRead(error);
        if (bytes->size() < headerSize)
            return true;  // what there is, for parseModelImage to name the missing field
        headerSize = modelImageHeaderSize(*bytes);
    }
    ModelImageHeader header;
    if (!parseModelImageHeader(*bytes, &header, error))
        return false;
    std::size_t limit = std::size_t(modelImageSize(header)) + 1;
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) {
        if (!checkModelImageSize(header, std::uint64_t(status.st_size), error) ||
            !checkTextFirst(fileno(file), header, error))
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

// What a file is, where it is not a regular file.
const char* kindOf(mode_t mode) {
    return S_ISFIFO(mode)  ? "a FIFO"
           : S_ISDIR(mode) ? "a directory"
           : S_ISSOCK(mode) ? "a socket"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                            : "not a regular file";
}

// A named image is a regular file: a FIFO would wait for a writer and a
// device may never end. Refused without waiting, by what it is before it
// is opened and again once it is.
std::FILE* openRegular(const std::string& name, std::string* error) {
    struct stat status;
    if (stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        *error = std::string("cannot read: it is ") + kindOf(status.st_mode);
        return nullptr;
    }
    int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    if (fstat(fd, &status) != 0) {
        *error = std::string("cannot read: ") + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = std::string("cannot read: it is ") + kindOf(status.st_mode);
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        close(fd);
    }
    return file;
}

}  // namespace

bool readImageFile(const std::string& name, std::vector<UCHAR>* bytes, std::string* error) {
    bool standardInput = name == "-";
    std::FILE* file = standardInput ? stdin : openRegular(name, error);
    if (!file)
        return false;
    bool ok = readOpenFile(file, bytes, error);
    if (!standardInput)
        std::fclose(file);
    return ok;
}

}  // namespace vemo
