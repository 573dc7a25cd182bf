/*
 * Answers the platform's two calls from memory: one copies out the stored image and reports its
 * recorded base, the other looks a handle up among recorded answers.
 */
#include "replay_platform.h"

#include <cstring>
#include <new>
#include <utility>

namespace vemo {

// ERROR_BAD_LENGTH: the path does not fit the buffer offered.
const APIRET ERROR_BAD_LENGTH = 24;

ReplayPlatform::ReplayPlatform(std::vector<UCHAR> image, ULONG base,
                               std::map<USHORT, ModuleAnswer> modules, bool once)
    : image_(std::move(image)), base_(base), once_(once), modules_(std::move(modules)) {}

APIRET ReplayPlatform::querySysState(ULONG, ULONG, PID, TID, UCHAR* pDataBuf,
                                     ULONG cbBuf, SnapshotPlace* place) {
    if (image_.size() > cbBuf)
        return ERROR_BUFFER_OVERFLOW;
    if (!image_.empty())
        std::memcpy(pDataBuf, image_.data(), image_.size());
    *place = SnapshotPlace{base_, ULONG(image_.size())};
    // Comes after the size went into place, and swaps because clear() need not free the memory.
    if (once_)
        std::vector<UCHAR>().swap(image_);
    return NO_ERROR;
}

APIRET ReplayPlatform::queryModuleName(HMODULE hmod, ULONG cbName, UCHAR* pch) {
    // A wider handle must not be narrowed to the key: 0x10001 would find the answer for 1.
    auto answer = hmod <= 0xFFFF ? modules_.find(USHORT(hmod)) : modules_.end();
    if (answer == modules_.end())
        return ERROR_INVALID_HANDLE;
    if (answer->second.rc != NO_ERROR)
        return answer->second.rc;
    const std::string& path = answer->second.path;
    // The NUL needs room too: 10 characters take cbName 11.
    if (path.size() >= cbName)
        return ERROR_BAD_LENGTH;
    std::memcpy(pch, path.c_str(), path.size() + 1);
    return NO_ERROR;
}

}  // namespace vemo
