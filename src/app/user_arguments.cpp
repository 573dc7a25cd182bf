/*
 * Turns a -u argument into a user question: first as a number, then through the system's user
 * database.
 */
#include "user_arguments.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#if !defined(__OS2__)
#include <pwd.h>
#include <sys/types.h>
#endif

namespace vemo {

namespace {

// A user id in decimal digits only, below NONE.
bool parseUid(const std::string& text, std::uint32_t* uid) {
    // Ten digits are enough for 4294967295, so strtoull cannot overflow; the digit test also
    // refuses the signs and spaces it would accept.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (value >= NONE)
        return false;
    *uid = std::uint32_t(value);
    return true;
}

// The id of the user of that name here, or NONE.
std::uint32_t uidNamed(const std::string& name) {
#if defined(__OS2__)
    (void)name;
    return NONE;
#else
    if (name.empty() || name.find('\0') != std::string::npos)
        return NONE;
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    int error;
    // ERANGE means the entry did not fit: the buffer doubles from 16 KiB to at most 1 MiB, then
    // the lookup gives up with NONE.
    while ((error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (std::size_t(1) << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !found || std::uint64_t(found->pw_uid) >= NONE)
        return NONE;
    return std::uint32_t(found->pw_uid);
#endif
}

}  // namespace

UserQuestion examineUser(const std::string& argument) {
    UserQuestion user;
    user.argument = argument;
    if (parseUid(argument, &user.uid))
        return user;
    // Digits that are no valid id, such as 4294967295, are looked up as a name too.
    user.byName = true;
    user.uid = uidNamed(argument);
    return user;
}

}  // namespace vemo
