#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vemo {
namespace {

// The temporary file a signal must not leave behind. One at a time: the
// programs write one output file.
const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
const int SIGNAL_COUNT = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];
char pendingTemporary[PATH_MAX];
volatile sig_atomic_t temporaryPending = 0;
struct sigaction previousActions[SIGNAL_COUNT];
bool installed[SIGNAL_COUNT];

extern "C" void removeTemporaryAndDie(int signal) {
    if (temporaryPending)
        unlink(pendingTemporary);
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);  // delivered as the handler returns
}

// Keeps the cleanup signals away while the pending name changes.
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

void watchTemporary() {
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

// The directory part of path with its slash, or "" for a bare name.
std::string directoryOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The file name leads to, following symbolic links: the link stays and the
// file it names is written, even one that does not exist yet. *status holds
// the file's lstat, or errno ENOENT in *missing when there is none.
bool followLinks(const std::string& name, std::string* target, struct stat* status,
                 bool* missing) {
    std::string path = name;
    for (int hops = 0;; ++hops) {
        if (lstat(path.c_str(), status) != 0) {
            if (errno != ENOENT)
                return false;
            *missing = true;
            break;
        }
        if (!S_ISLNK(status->st_mode)) {
            *missing = false;
            break;
        }
        if (hops == 40) {
            errno = ELOOP;
            return false;
        }
        std::vector<char> link(std::size_t(status->st_size > 0 ? status->st_size : PATH_MAX) + 1);
        ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0)
            return false;
        if (std::size_t(n) == link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::string next(link.data(), std::size_t(n));
        path = next[0] == '/' ? next : directoryOf(path) + next;
    }
    *target = path;
    return true;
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

mode_t creationMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (ownsFd_ && fd_ >= 0)
        close(fd_);
    fd_ = -1;
    ownsFd_ = false;
    if (!temporary_.empty()) {
        SignalsHeld held;
        unlink(temporary_.c_str());
        forgetTemporary();
        temporary_.clear();
    }
}

bool OutputFile::open(const std::string& name, std::string* error) {
    discard();
    name_ = name;
    if (name == "-") {
        fd_ = STDOUT_FILENO;
        return true;
    }
    struct stat status;
    bool missing = false;
    if (!followLinks(name, &target_, &status, &missing)) {
        *error = because("cannot write " + name);
        return false;
    }
    if (!missing && S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        *error = because("cannot write " + name);
        return false;
    }
    if (!missing && !S_ISREG(status.st_mode)) {
        fd_ = S_ISSOCK(status.st_mode)
                  ? connectTo(target_)
                  : ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) {
            *error = because("cannot write " + name);
            return false;
        }
        ownsFd_ = true;
        return true;
    }

    std::string directory = directoryOf(target_);
    std::string pattern = (directory.empty() ? "./" : directory) + ".vemo-capture.XXXXXX";
    if (pattern.size() >= sizeof pendingTemporary) {
        errno = ENAMETOOLONG;
        *error = because("cannot create a file in " + (directory.empty() ? "." : directory));
        return false;
    }
    {
        SignalsHeld held;
        fd_ = mkstemp(&pattern[0]);
        if (fd_ >= 0) {
            temporary_ = pattern;
            std::memcpy(pendingTemporary, pattern.c_str(), pattern.size() + 1);
            watchTemporary();
        }
    }
    if (fd_ < 0) {
        *error = because("cannot create a file in " + (directory.empty() ? "." : directory));
        return false;
    }
    ownsFd_ = true;
    bool ok;
    if (missing) {
        ok = fchmod(fd_, creationMode()) == 0;
    } else {
        // Owner and group first: a change of owner may clear the mode's
        // set-id bits. Without the right to keep the owner, the group may
        // still be kept.
        if (fchown(fd_, status.st_uid, status.st_gid) != 0)
            (void)!fchown(fd_, uid_t(-1), status.st_gid);
        ok = fchmod(fd_, status.st_mode & 07777) == 0;
    }
    if (!ok) {
        *error = because("cannot write " + name);
        discard();
        return false;
    }
    return true;
}

bool OutputFile::commit(const std::vector<UCHAR>& bytes, std::string* error) {
    std::string what = name_ == "-" ? "cannot write to standard output" : "cannot write " + name_;
    bool ok = writeAll(fd_, bytes);
    if (ok && !temporary_.empty())
        ok = fsync(fd_) == 0;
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
        ok = rename(temporary_.c_str(), target_.c_str()) == 0;
        if (ok) {
            forgetTemporary();
            temporary_.clear();
        }
    }
    if (!ok) {
        *error = because(what);
        int saved = errno;
        discard();
        errno = saved;
    }
    return ok;
}

bool writeOutputFile(const std::string& name, const std::vector<UCHAR>& bytes,
                     std::string* error) {
    OutputFile file;
    return file.open(name, error) && file.commit(bytes, error);
}

}  // namespace vemo
