#include "file_arguments.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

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

// A mountinfo path field: octal escapes for space, tab, newline and
// backslash.
std::string unescapedMountPath(const std::string& field) {
    std::string path;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            field.find_first_not_of("01234567", i + 1) >= i + 4) {
            path.push_back(char(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8)));
            i += 3;
        } else {
            path.push_back(field[i]);
        }
    }
    return path;
}

// Whether this process's mount table has a filesystem of device mounted,
// or, with path, mounted at path.
bool mounted(std::uint64_t device, const std::string* path) {
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point;
        if (!(fields >> id >> parent >> numbers >> root >> point))
            continue;
        unsigned major = 0, minor = 0;
        if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2 ||
            makedev(major, minor) != device)
            continue;
        if (!path || unescapedMountPath(point) == *path)
            return true;
    }
    return false;
}

}  // namespace

FileQuestion examineFile(const std::string& argument, std::string* error) {
    FileQuestion question;
    question.argument = argument;
    error->clear();
    if (char* resolved = realpath(argument.c_str(), nullptr)) {
        question.path = resolved;
        std::free(resolved);
    } else {
        question.path = absolutePath(argument);
    }
    struct stat status;
    if (stat(argument.c_str(), &status) == 0) {
        question.identity.known = true;
        question.identity.device = std::uint64_t(status.st_dev);
        question.identity.inode = std::uint64_t(status.st_ino);
    } else {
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
