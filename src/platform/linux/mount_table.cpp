/*
 * Turns mountinfo text into mount records. The table is read whole, cut at newlines, and each line
 * is split at spaces and checked before its record is filled, so a line that does not parse is
 * left out without stopping the rest. Escapes are undone only after the split, which keeps a mount
 * point containing a space in one field.
 */
#include "mount_table.h"

#include <sys/sysmacros.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

namespace vemo {

namespace {

// A path field: space, tab, newline and backslash as octal escapes.
std::string unescapedMountPath(const std::string& field) {
    auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    std::string path;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // All three digits must lie inside the field: "\040" becomes byte 32, a space, while a
        // cut-off "\04" is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            path.push_back(char(std::strtoul(field.substr(i + 1, 3).c_str(), nullptr, 8)));
            i += 3;
        } else {
            path.push_back(field[i]);
        }
    }
    return path;
}

}  // namespace

bool parseMountLine(const std::string& line, MountedFilesystem* mount) {
    std::vector<std::string> fields;
    for (std::size_t at = 0; at < line.size();) {
        std::size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        if (end > at)
            fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    // Six fixed fields, then optional tags up to "-" and the type.
    const std::size_t OPTIONS = 5;
    if (fields.size() <= OPTIONS)
        return false;
    // The search starts after the six fixed fields, so a "-" among them is not taken for the
    // separator. With one tag, "-" is field 7 and the type field 8.
    std::size_t separator = OPTIONS + 1;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    if (separator + 1 >= fields.size())
        return false;
    unsigned major = 0, minor = 0;
    if (std::sscanf(fields[2].c_str(), "%u:%u", &major, &minor) != 2)
        return false;
    // Nothing is written to mount before this point, so a false return leaves it untouched.
    mount->id = std::strtoull(fields[0].c_str(), nullptr, 10);
    mount->device = std::uint64_t(makedev(major, minor));
    mount->point = unescapedMountPath(fields[4]);
    mount->type = fields[separator + 1];
    return true;
}

std::vector<MountedFilesystem> parseMountTable(const std::string& text) {
    std::vector<MountedFilesystem> mounts;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        MountedFilesystem mount;
        if (parseMountLine(text.substr(at, end - at), &mount))
            mounts.push_back(std::move(mount));
        at = end + 1;
    }
    return mounts;
}

std::vector<MountedFilesystem> ownMountTable() {
    std::ifstream table("/proc/self/mountinfo");
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(table)),
                           std::istreambuf_iterator<char>());
    return parseMountTable(text);
}

}  // namespace vemo
