#include "asked_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "pathless_objects.h"

namespace vemo {

namespace {

std::string currentDirectory() {
    std::vector<char> buffer(256);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return "";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// The absolute path of argument without ".", ".." and repeated slashes.
std::string absolutePath(const std::string& argument) {
    std::string whole = argument[0] == '/' ? argument : currentDirectory() + "/" + argument;
    std::vector<std::string> parts;
    std::string::size_type at = 0;
    while (at <= whole.size()) {
        std::string::size_type slash = whole.find('/', at);
        if (slash == std::string::npos)
            slash = whole.size();
        std::string part = whole.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string path;
    for (const std::string& part : parts)
        path += "/" + part;
    return path.empty() ? "/" : path;
}

// Whether this process's mount table has a filesystem of device mounted,
// or, with path, mounted at path.
bool mounted(std::uint64_t device, const std::string* path) {
    for (const MountedFilesystem& mount : ownMountTable())
        if (mount.device == device && (!path || mount.point == *path))
            return true;
    return false;
}

// The decimal number that is all of text, or -1.
long numberOf(const std::string& text) {
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    return value > 0xFFFFFFFFull ? -1 : long(value);
}

// Where path, its directory's links resolved, is a descriptor's link in
// /proc (/proc/PID/fd/N, /proc/PID/task/TID/fd/N) whose object has no path:
// that descriptor. Links to such a link (/dev/stdin) are followed first.
DescriptorObject descriptorObject(std::string path) {
    DescriptorObject object;
    const int MOST_LINKS = 40;
    for (int links = 0; links < MOST_LINKS; ++links) {
        std::string::size_type slash = path.rfind('/');
        if (slash == std::string::npos)
            return object;
        std::string directory = slash == 0 ? "/" : path.substr(0, slash);
        std::string name = path.substr(slash + 1);
        char* resolved = realpath(directory.c_str(), nullptr);
        if (!resolved)
            return object;
        directory = resolved;
        std::free(resolved);
        std::string link;
        std::vector<char> buffer(256);
        for (;;) {
            ssize_t n = readlink((directory + "/" + name).c_str(), buffer.data(), buffer.size());
            if (n < 0)
                return object;
            if (std::size_t(n) < buffer.size()) {
                link.assign(buffer.data(), std::size_t(n));
                break;
            }
            buffer.resize(buffer.size() * 2);
        }
        // /proc/PID/fd or /proc/PID/task/TID/fd.
        std::vector<std::string> parts;
        for (std::string::size_type at = 1; at <= directory.size();) {
            std::string::size_type end = directory.find('/', at);
            if (end == std::string::npos)
                end = directory.size();
            parts.push_back(directory.substr(at, end - at));
            at = end + 1;
        }
        long fd = numberOf(name);
        bool proc = fd >= 0 && parts.size() >= 3 && parts[0] == "proc" && parts.back() == "fd" &&
                    numberOf(parts[1]) >= 0 &&
                    (parts.size() == 3 ||
                     (parts.size() == 5 && parts[2] == "task" && numberOf(parts[3]) >= 0));
        if (proc) {
            // A path is examined as any other file is.
            if (link.empty() || link[0] == '/')
                return object;
            object.present = true;
            object.pid = std::uint32_t(numberOf(parts[1]));
            object.task = parts.size() == 5 ? std::uint32_t(numberOf(parts[3])) : object.pid;
            object.fd = std::uint32_t(fd);
            if (!readPathlessLink(link, &object.object))
                object.present = false;
            return object;
        }
        path = link[0] == '/' ? link : directory + "/" + link;
    }
    return object;
}

}  // namespace

FileQuestion questionByPath(const std::string& argument) {
    FileQuestion question;
    question.argument = argument;
    question.path = absolutePath(argument);
    question.unresolvedPath = question.path;
    return question;
}

bool mountHolding(const std::string& path, MountedFilesystem* mount) {
    bool found = false;
    for (MountedFilesystem& each : ownMountTable()) {
        const std::string& point = each.point;
        bool holds = point == "/" || path == point ||
                     (path.size() > point.size() && path.compare(0, point.size(), point) == 0 &&
                      path[point.size()] == '/');
        // Later mounts over the same point hide earlier ones.
        if (holds && (!found || point.size() >= mount->point.size())) {
            *mount = std::move(each);
            found = true;
        }
    }
    return found;
}

FileQuestion examineFile(const std::string& argument, std::string* error, int* cause) {
    FileQuestion question;
    if (cause)
        *cause = 0;
    question.argument = argument;
    error->clear();
    if (char* resolved = realpath(argument.c_str(), nullptr)) {
        question.path = resolved;
        std::free(resolved);
    } else {
        question.path = absolutePath(argument);
    }
    question.unresolvedPath = absolutePath(argument);
    struct stat status;
    if (stat(argument.c_str(), &status) == 0) {
        question.identity.known = true;
        question.identity.device = std::uint64_t(status.st_dev);
        question.identity.inode = std::uint64_t(status.st_ino);
        question.socketFile = S_ISSOCK(status.st_mode);
        question.directory = S_ISDIR(status.st_mode);
        // The object of a descriptor without a path has a device and inode
        // of its own, which the snapshot does not read for pipes, sockets
        // and anonymous inodes (and anonymous inodes share one), and its
        // link is no path: it is found by the descriptor.
        question.descriptor = descriptorObject(question.unresolvedPath);
    } else {
        if (cause)
            *cause = errno;
        *error = std::string("cannot examine: ") + std::strerror(errno);
    }
    return question;
}

void askFilesystem(bool mount, FileQuestion* question) {
    struct stat status;
    if (!question->identity.known || stat(question->argument.c_str(), &status) != 0)
        return;
    if (mount) {
        question->filesystem = true;
    } else if (S_ISBLK(status.st_mode) && mounted(status.st_rdev, nullptr)) {
        question->filesystem = true;
        question->identity.device = std::uint64_t(status.st_rdev);
    } else if (S_ISDIR(status.st_mode) && mounted(status.st_dev, &question->path)) {
        question->filesystem = true;
    }
}

}  // namespace vemo
