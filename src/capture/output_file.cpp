#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vemo {
namespace {

bool writeAll(int fd, const std::vector<UCHAR>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

std::string because(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

bool writeOutputFile(const std::string& name, const std::vector<UCHAR>& bytes,
                     std::string* error) {
    if (name == "-") {
        if (!writeAll(STDOUT_FILENO, bytes)) {
            *error = because("cannot write to standard output");
            return false;
        }
        return true;
    }

    std::string::size_type slash = name.rfind('/');
    std::string directory = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    std::string temporary = directory + (slash == std::string::npos ? "/" : "") +
                            ".vemo-capture.XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        *error = because("cannot create a file in " + directory);
        return false;
    }
    // The permissions a newly created file would get.
    mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0 && writeAll(fd, bytes) && fsync(fd) == 0;
    if (!ok)
        *error = because("cannot write " + name);
    if (close(fd) != 0 && ok) {
        *error = because("cannot write " + name);
        ok = false;
    }
    if (ok && rename(temporary.c_str(), name.c_str()) != 0) {
        *error = because("cannot write " + name);
        ok = false;
    }
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

}  // namespace vemo
