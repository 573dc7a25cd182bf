#include "file_arguments.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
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

}  // namespace vemo
