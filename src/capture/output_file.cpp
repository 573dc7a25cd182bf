#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "linux_lines.h"

namespace vemo {
namespace {

// What a signal must not leave behind: the temporary file, and the file made
// through a dangling link, both named in a directory held open. One at a
// time: the programs write one output file.
const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
const int SIGNAL_COUNT = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];
int pendingDirectory = -1;
char pendingTemporary[NAME_MAX + 1];
char pendingPlaceholder[NAME_MAX + 1];  // empty when there is none
std::uint64_t pendingPlaceholderDevice;
std::uint64_t pendingPlaceholderInode;
volatile sig_atomic_t temporaryPending = 0;
struct sigaction previousActions[SIGNAL_COUNT];
bool installed[SIGNAL_COUNT];

// Removes name unless something else has taken its place. Safe in a signal
// handler.
void removeIfUnchanged(int directory, const char* name, std::uint64_t device,
                       std::uint64_t inode) {
    struct stat status;
    if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        std::uint64_t(status.st_dev) == device && std::uint64_t(status.st_ino) == inode)
        unlinkat(directory, name, 0);
}

extern "C" void removeTemporaryAndDie(int signal) {
    if (temporaryPending) {
        if (pendingTemporary[0])
            unlinkat(pendingDirectory, pendingTemporary, 0);
        if (pendingPlaceholder[0])
            removeIfUnchanged(pendingDirectory, pendingPlaceholder, pendingPlaceholderDevice,
                              pendingPlaceholderInode);
    }
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);  // delivered as the handler returns
}

// Keeps the cleanup signals away while the pending names change.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : CLEANUP_SIGNALS)
            sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

// Names are at most NAME_MAX: they come from one directory entry.
void watchTemporary(int directory, const std::string& temporary, const std::string& placeholder,
                    std::uint64_t device, std::uint64_t inode) {
    pendingDirectory = directory;
    std::memcpy(pendingTemporary, temporary.c_str(), temporary.size() + 1);
    std::memcpy(pendingPlaceholder, placeholder.c_str(), placeholder.size() + 1);
    pendingPlaceholderDevice = device;
    pendingPlaceholderInode = inode;
    temporaryPending = 1;
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = removeTemporaryAndDie;
        sigemptyset(&action.sa_mask);
        installed[i] = sigaction(CLEANUP_SIGNALS[i], nullptr, &previousActions[i]) == 0 &&
                       previousActions[i].sa_handler != SIG_IGN &&
                       sigaction(CLEANUP_SIGNALS[i], &action, nullptr) == 0;
    }
}

// The unnamed temporary file given its name; with the signals held.
void nameTemporary(const std::string& temporary) {
    std::memcpy(pendingTemporary, temporary.c_str(), temporary.size() + 1);
}

void forgetTemporary() {
    temporaryPending = 0;
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        if (installed[i])
            sigaction(CLEANUP_SIGNALS[i], &previousActions[i], nullptr);
        installed[i] = false;
    }
}

bool writeAll(int fd, const std::vector<UCHAR>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

std::string because(const std::string& what) { return what + ": " + std::strerror(errno); }

// A path as messages show it: escaped as the report escapes paths, so that
// no byte of it reaches the terminal as a control.
std::string shownPath(const std::string& path) {
    int saved = errno;
    std::string shown;
    appendEscaped(&shown, path.data(), path.size());
    errno = saved;
    return shown;
}

// Whether the kernel keeps a file in directory from anyone but its owner
// and the directory's, as it does another user's file in a sticky
// world-writable directory such as /tmp.
bool isOthersInStickyDirectory(const struct stat& file, const struct stat& directory) {
    return (directory.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) &&
           file.st_uid != geteuid() && file.st_uid != directory.st_uid;
}

// The directory part of path with its slash, or "" for a bare name.
std::string directoryOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The name the file open as fd has now, links resolved by the kernel.
bool pathOf(int fd, std::string* path) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t n = readlink(self.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (std::size_t(n) < buffer.size()) {
            path->assign(buffer.data(), std::size_t(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The name of the file whose status is file, found from name by following
// its links as the kernel did: where /proc cannot say it.
bool pathByLinks(const std::string& name, const struct stat& file, std::string* path) {
    std::string current = name;
    if (current.empty())
        return false;
    if (current[0] != '/') {
        char* here = getcwd(nullptr, 0);
        if (!here)
            return false;
        current = std::string(here) + "/" + current;
        std::free(here);
    }
    // As many links as the kernel follows.
    for (int hop = 0; hop <= 40; ++hop) {
        struct stat status;
        if (lstat(current.c_str(), &status) != 0)
            return false;
        if (!S_ISLNK(status.st_mode)) {
            if (status.st_dev != file.st_dev || status.st_ino != file.st_ino)
                return false;
            *path = current;
            return true;
        }
        std::vector<char> buffer(PATH_MAX + 1);
        ssize_t n = readlink(current.c_str(), buffer.data(), buffer.size());
        if (n <= 0 || std::size_t(n) >= buffer.size())
            return false;
        std::string target(buffer.data(), std::size_t(n));
        current = target[0] == '/' ? target : directoryOf(current) + target;
    }
    return false;
}

// The kernel's refusal (EACCES) put in words: another user's link in a
// sticky world-writable directory not that user's, with protected links on.
// The kernel decides; this only says why.
bool isRefusedLink(const std::string& name) {
    std::string directory = directoryOf(name);
    struct stat link, parent;
    if (lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) ||
        stat(directory.empty() ? "." : directory.c_str(), &parent) != 0)
        return false;
    std::FILE* setting = std::fopen("/proc/sys/fs/protected_symlinks", "r");
    int protectedLinks = setting ? std::fgetc(setting) : EOF;
    if (setting)
        std::fclose(setting);
    return protectedLinks == '1' && (parent.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) &&
           link.st_uid != geteuid() && link.st_uid != parent.st_uid;
}

std::string openFailure(const std::string& name) {
    int saved = errno;
    bool refused = saved == EACCES && isRefusedLink(name);
    errno = saved;
    return because("cannot write " + shownPath(name) +
                   (refused ? ": refusing to follow a symbolic link the system would not "
                              "follow for this user"
                            : ""));
}

// A name for the temporary file that differs between attempts and programs;
// O_EXCL refuses one that is taken.
std::string temporaryName(unsigned attempt) {
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != ssize_t(sizeof bits)) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        bits = (std::uint64_t(now.tv_sec) * 1000000000u + std::uint64_t(now.tv_nsec)) ^
               (std::uint64_t(getpid()) << 40) ^ (std::uint64_t(attempt) * 0x9E3779B97F4A7C15u);
    }
    std::string name = ".vemo-capture.";
    for (int i = 0; i < 6; ++i, bits /= 62)
        name += LETTERS[bits % 62];
    return name;
}

// A file with no name in directory where the filesystem makes one (*name
// stays empty): nothing, not even SIGKILL, can leave it behind. Elsewhere a
// new file of a name no other file has.
int createTemporary(int directory, std::string* name) {
    int unnamed = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0)
        return unnamed;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = temporaryName(attempt);
        int fd = openat(directory, candidate.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd >= 0)
            *name = candidate;
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Gives the unnamed file fd a name in directory, for the rename that puts
// it in place.
bool linkTemporary(int fd, int directory, std::string* name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = temporaryName(attempt);
        if (linkat(AT_FDCWD, self.c_str(), directory, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            linkat(fd, "", directory, candidate.c_str(), AT_EMPTY_PATH) == 0) {
            *name = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// A socket takes the image as a stream.
int connectTo(const std::string& path) {
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

}  // namespace

struct OutputFile::Found {
    struct stat status;
    bool made;
};

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (ownsFd_ && fd_ >= 0)
        close(fd_);
    fd_ = -1;
    ownsFd_ = false;
    unnamed_ = false;
    if (!temporary_.empty() || placeholder_ || temporaryPending) {
        SignalsHeld held;
        if (!temporary_.empty())
            unlinkat(directory_, temporary_.c_str(), 0);
        if (placeholder_)
            removeIfUnchanged(directory_, base_.c_str(), placeholderDevice_, placeholderInode_);
        forgetTemporary();
        temporary_.clear();
        placeholder_ = false;
    }
    if (directory_ >= 0)
        close(directory_);
    directory_ = -1;
}

bool OutputFile::open(const std::string& name, std::string* error) {
    discard();
    name_ = name;
    if (name == "-") {
        fd_ = STDOUT_FILENO;
        return true;
    }
    // The kernel follows the links, each only where it would for this user.
    int found = ::open(name.c_str(), O_PATH | O_CLOEXEC);
    if (found >= 0)
        return openFound(found, false, error);
    if (errno != ENOENT) {
        *error = openFailure(name);
        return false;
    }
    struct stat link;
    if (lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // A link to a missing file. Made through the link, the file is where
        // the kernel, judging the link as for any open that creates, puts
        // it; then it is replaced as any file. No signal may leave it behind.
        SignalsHeld held;
        int made = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
        if (made < 0) {
            *error = openFailure(name);
            return false;
        }
        return openFound(made, true, error);
    }
    std::string directory = directoryOf(name);
    if (directory.size() == name.size()) {
        errno = ENOENT;
        *error = because("cannot write " + shownPath(name));
        return false;
    }
    return openInDirectory(directory, name.substr(directory.size()), nullptr, error);
}

bool OutputFile::openFound(int found, bool made, std::string* error) {
    Found file{{}, made};
    struct stat& status = file.status;
    std::string path;
    bool known = fstat(found, &status) == 0;
    if (known && S_ISDIR(status.st_mode)) {
        known = false;
        errno = EISDIR;
    }
    if (known && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))) {
        // A FIFO may wait forever for a reader, and a device is no place
        // for a capture.
        close(found);
        *error = "cannot write " + shownPath(name_) + ": it is " +
                 (S_ISFIFO(status.st_mode) ? "a FIFO" : "a device") +
                 "; name a regular file, or - for standard output";
        return false;
    }
    if (known && !S_ISREG(status.st_mode) && !made) {
        // Reopened through the descriptor: the very file the kernel found.
        std::string self = "/proc/self/fd/" + std::to_string(found);
        fd_ = S_ISSOCK(status.st_mode) ? connectTo(self)
                                       : ::open(self.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        ownsFd_ = fd_ >= 0;
        known = ownsFd_;
    } else if (known && S_ISREG(status.st_mode)) {
        known = pathOf(found, &path) || pathByLinks(name_, status, &path);
    }
    int saved = errno;
    close(found);
    errno = saved;
    if (!known) {
        *error = because("cannot write " + shownPath(name_));
        return false;
    }
    if (ownsFd_)
        return true;
    if (path.empty() || path[0] != '/') {
        // Something else than a regular file appeared under the link
        // meanwhile, or the file is out of this process's reach.
        *error = "cannot write " + shownPath(name_) + ": it changed while it was being opened";
        return false;
    }
    std::string directory = directoryOf(path);
    return openInDirectory(directory, path.substr(directory.size()), &file, error);
}

bool OutputFile::openInDirectory(const std::string& directory, const std::string& base,
                                 const Found* found, std::string* error) {
    std::string where = directory.empty() ? "." : directory;
    directory_ = ::open(where.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory_ < 0) {
        *error = because("cannot create a file in " + shownPath(where));
        return false;
    }
    base_ = base;
    if (found) {
        // The directory is found again by its name: it must still hold the
        // file, or the rename would replace something else.
        struct stat there;
        if (fstatat(directory_, base_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
            there.st_dev != found->status.st_dev || there.st_ino != found->status.st_ino) {
            *error = "cannot write " + shownPath(name_) + ": it changed while it was being opened";
            discard();
            return false;
        }
        struct stat parent;
        if (!found->made && fstat(directory_, &parent) == 0 &&
            isOthersInStickyDirectory(there, parent)) {
            *error = "cannot write " + shownPath(name_) +
                     ": refusing to replace another user's file in a sticky world-writable "
                     "directory";
            discard();
            return false;
        }
        placeholder_ = found->made;
        placeholderDevice_ = found->status.st_dev;
        placeholderInode_ = found->status.st_ino;
    }
    {
        SignalsHeld held;
        fd_ = createTemporary(directory_, &temporary_);
        unnamed_ = fd_ >= 0 && temporary_.empty();
        if (fd_ >= 0)
            watchTemporary(directory_, temporary_, placeholder_ ? base_ : std::string(),
                           placeholderDevice_, placeholderInode_);
    }
    if (fd_ < 0) {
        *error = because("cannot create a file in " + shownPath(where));
        int saved = errno;
        discard();
        errno = saved;
        return false;
    }
    ownsFd_ = true;
    // A capture lists every user's open files: its runner's alone, whatever
    // file it replaces.
    if (fchmod(fd_, 0600) != 0) {
        *error = because("cannot write " + shownPath(name_));
        discard();
        return false;
    }
    return true;
}

bool OutputFile::commit(const std::vector<UCHAR>& bytes, std::string* error) {
    std::string what = name_ == "-" ? "cannot write to standard output" : "cannot write " + shownPath(name_);
    bool ok = writeAll(fd_, bytes);
    if (ok && (unnamed_ || !temporary_.empty()))
        ok = fsync(fd_) == 0;
    if (ok && unnamed_) {
        // Named only now, whole, for the rename over the target.
        SignalsHeld held;
        ok = linkTemporary(fd_, directory_, &temporary_);
        if (ok)
            nameTemporary(temporary_);
        unnamed_ = false;
    }
    if (ownsFd_) {
        int saved = errno;
        if (close(fd_) != 0 && ok)
            ok = false;
        else
            errno = saved;
        fd_ = -1;
        ownsFd_ = false;
    }
    if (ok && !temporary_.empty()) {
        SignalsHeld held;
        ok = renameat(directory_, temporary_.c_str(), directory_, base_.c_str()) == 0;
        if (ok) {
            forgetTemporary();
            temporary_.clear();
            placeholder_ = false;
        }
    }
    int saved = errno;
    discard();
    errno = saved;
    if (!ok)
        *error = because(what);
    return ok;
}

bool writeOutputFile(const std::string& name, const std::vector<UCHAR>& bytes,
                     std::string* error) {
    OutputFile file;
    return file.open(name, error) && file.commit(bytes, error);
}

}  // namespace vemo
