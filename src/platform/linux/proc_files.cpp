/*
 * Opens, reads and examines entries of a proc file system relative to a directory descriptor, so a
 * caller holding a process's directory reads on without building full paths. The reading functions
 * go through openAt, which passes a failed open's errno to noteIfShortage; links and examinations
 * report theirs directly. The first shortage stays in one atomic shared by all reader threads
 * until clearShortage resets it, so clearing comes before the reading and ownShortage after it.
 */
#include "proc_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vemo {
namespace linuxhost {

Fd::~Fd() {
    if (fd_ >= 0)
        close(fd_);
}

Dir::~Dir() {
    if (dir_)
        closedir(dir_);
}

namespace {

std::atomic<int> shortage(0);

}  // namespace

namespace {

// This process's own descriptors, the system's table, memory.
bool isShortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

}  // namespace

void noteIfShortage(int error) {
    if (isShortage(error)) {
        int none = 0;
        // The exchange succeeds only while shortage is 0, so the first error stays when several
        // threads fail together. On failure it writes the value found into its first argument,
        // hence the local variable.
        shortage.compare_exchange_strong(none, error);
    }
}

int ownShortage() { return shortage; }

std::string readFailure(const std::string& path, int error) {
    noteIfShortage(error);
    return "cannot read " + path + ": " +
           (isShortage(error) ? shortageMessage(error) : std::string(std::strerror(error)));
}

void clearShortage() { shortage = 0; }

std::string shortageMessage(int error) {
    if (error == EMFILE) {
        struct rlimit limit;
        // With a soft limit of 1024 the text reads "limit of 1024 open files"; without a known,
        // finite limit the number is dropped.
        std::string most = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                               ? std::to_string(limit.rlim_cur) + " "
                               : "";
        return "this process reached its own limit of " + most +
               "open files (Too many open files); raise it (ulimit -n)";
    }
    if (error == ENFILE)
        return "the system's table of open files is full (Too many open files in system)";
    return std::string("this process ran out of memory (") + std::strerror(error) + ")";
}

int openAt(int dirFd, const char* name, int flags) {
    int fd = openat(dirFd, name, flags);
    if (fd < 0)
        noteIfShortage(errno);
    // noteIfShortage leaves errno alone, so readDescriptors can still tell a vanished entry from a
    // denied one.
    return fd;
}

DIR* openDirAt(int dirFd, const char* name) {
    int fd = openAt(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // On success the stream owns fd and closedir closes it; only on failure is it still ours to
    // close.
    DIR* dir = fdopendir(fd);
    if (!dir)
        close(fd);
    return dir;
}

bool readFileAt(int dirFd, const char* name, std::string* text) {
    Fd fd(openAt(dirFd, name, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    text->clear();
    // A proc file of many records comes a page or so per read.
    char chunk[16384];
    for (;;) {
        ssize_t n = read(fd.get(), chunk, sizeof chunk);
        // A short read is not the end, only 0 is. After an error *text keeps what came before it.
        if (n <= 0)
            return n == 0;
        text->append(chunk, std::size_t(n));
    }
}

bool readRecordAt(int dirFd, const char* name, std::string* text) {
    char buffer[4096];
    std::size_t length = 0;
    if (!readHead(dirFd, name, buffer, sizeof buffer, &length))
        return false;
    text->assign(buffer, length);
    return true;
}

bool readHead(int dirFd, const char* name, char* buffer, std::size_t size, std::size_t* length) {
    Fd fd(openAt(dirFd, name, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    // One byte is kept for the terminator, so size must be at least 1. A longer file is cut at
    // size - 1 bytes and still counts as read.
    ssize_t n = read(fd.get(), buffer, size - 1);
    if (n < 0)
        return false;
    buffer[n] = 0;
    *length = std::size_t(n);
    return true;
}

bool readLinkAt(int dirFd, const char* name, std::string* link) {
    char first[512];
    ssize_t n = readlinkat(dirFd, name, first, sizeof first);
    if (n < 0) {
        noteIfShortage(errno);
        return false;
    }
    // readlinkat cuts silently and adds no terminator, so a full buffer may mean a cut link: 511
    // bytes are accepted, 512 are read again with 4096, then 8192.
    if (std::size_t(n) < sizeof first) {
        link->assign(first, std::size_t(n));
        return true;
    }
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlinkat(dirFd, name, buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (std::size_t(n) < buffer.size()) {
            link->assign(buffer.data(), std::size_t(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

ObjectStat statAt(int dirFd, const char* name) {
    ObjectStat object;
    // What the kernel holds already: a network or FUSE filesystem would ask
    // its server otherwise, and one that died would hold the answer forever.
    struct statx sx;
    if (statx(dirFd, name, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE,
              &sx) == 0) {
        object.known = true;
        object.device = std::uint64_t(makedev(sx.stx_dev_major, sx.stx_dev_minor));
        object.inode = std::uint64_t(sx.stx_ino);
        object.size = (sx.stx_mask & STATX_SIZE) ? std::uint64_t(sx.stx_size) : 0;
        object.mode = unsigned(sx.stx_mode);
        return object;
    }
    // Only a kernel without statx leads to fstatat; any other error is final and leaves known
    // false.
    if (errno != ENOSYS) {
        noteIfShortage(errno);
        return object;
    }
    struct stat st;
    if (fstatat(dirFd, name, &st, 0) != 0)
        return object;
    object.known = true;
    object.device = std::uint64_t(st.st_dev);
    object.inode = std::uint64_t(st.st_ino);
    object.size = st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
    object.mode = unsigned(st.st_mode);
    return object;
}

long numericName(const char* name) {
    // Turns away the empty name, signs and leading blanks, which strtol would accept. "12" gives
    // 12, "12a" gives -1 at the end check.
    if (*name < '0' || *name > '9')
        return -1;
    char* end = nullptr;
    long value = std::strtol(name, &end, 10);
    return *end ? -1 : value;
}

}  // namespace linuxhost
}  // namespace vemo
