/*
 * Splits a socket's text into state, endpoints, path and type. readSocketEndpoints takes the state
 * up to the first space, and what follows picks the form: " laddr=" leads to the TCP and UDP
 * branch, which hands each address to readEndpoint, and anything else is read as a unix socket.
 * Parts gather in a local value that is copied out just before success, so a refused text leaves
 * the caller's struct at its defaults.
 */
#include "socket_endpoints.h"

#include <cstring>

namespace vemo {

namespace {

// "ADDRESS:PORT", the address in brackets when it has colons of its own.
bool readEndpoint(const std::string& text, std::string* address, std::uint16_t* port) {
    // The last colon splits off the port: "[::1]:80" gives host "[::1]" and port 80.
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::size_t digits = text.size() - colon - 1;
    // Five digits at most keep value within 99999, so the sum cannot overflow before the range
    // check.
    if (digits == 0 || digits > 5)
        return false;
    std::uint32_t value = 0;
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + std::uint32_t(text[i] - '0');
    }
    if (value > 65535)
        return false;
    std::string host = text.substr(0, colon);
    if (host[0] == '[') {
        if (host.size() < 3 || host.back() != ']')
            return false;
        // "[::1]" becomes "::1"; without brackets, "::1:80" is refused for the colons left in its
        // host.
        host = host.substr(1, host.size() - 2);
    } else if (host.find_first_of(":[]") != std::string::npos) {
        return false;
    }
    *address = host;
    *port = std::uint16_t(value);
    return true;
}

// at must not exceed text.size(), or compare throws; callers pass 0 or the position of a space
// they found.
bool startsWith(const std::string& text, std::size_t at, const char* prefix) {
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

}  // namespace

bool readSocketEndpoints(const char* bytes, std::size_t length, SocketEndpoints* endpoints) {
    *endpoints = SocketEndpoints();
    const std::string text(bytes, length);
    const char STATE[] = "state=";
    if (!startsWith(text, 0, STATE))
        return false;
    std::size_t stateEnd = text.find(' ');
    // sizeof counts the terminating NUL, hence the - 1; a space right after "state=" means an
    // empty state, which is refused.
    if (stateEnd == std::string::npos || stateEnd == sizeof STATE - 1)
        return false;
    SocketEndpoints read;
    read.state = text.substr(sizeof STATE - 1, stateEnd - (sizeof STATE - 1));

    const char LOCAL[] = " laddr=";
    const char REMOTE[] = " raddr=";
    if (startsWith(text, stateEnd, LOCAL)) {
        // TCP or UDP: no field holds a space.
        std::size_t at = stateEnd + sizeof LOCAL - 1;
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        if (!readEndpoint(text.substr(at, end - at), &read.localAddress, &read.localPort))
            return false;
        read.hasLocal = true;
        if (end < text.size()) {
            if (!startsWith(text, end, REMOTE))
                return false;
            at = end + sizeof REMOTE - 1;
            if (text.find(' ', at) != std::string::npos ||
                !readEndpoint(text.substr(at), &read.remoteAddress, &read.remotePort))
                return false;
            read.hasRemote = true;
        }
        *endpoints = read;
        return true;
    }

    // Unix: the type comes last and has no space; the path before it may
    // hold anything, " type=" too.
    const char TYPE[] = " type=";
    const char PATH[] = " path=";
    // Searching from the end keeps a path such as "/a type=b" whole when " type=stream" follows
    // it.
    std::size_t type = text.rfind(TYPE);
    if (type == std::string::npos || type < stateEnd)
        return false;
    read.type = text.substr(type + sizeof TYPE - 1);
    if (read.type.empty() || read.type.find(' ') != std::string::npos)
        return false;
    // When " type=" starts right at stateEnd there is no path, and hasPath stays false; an empty "
    // path=" is refused by at >= type.
    if (type != stateEnd) {
        std::size_t at = stateEnd + sizeof PATH - 1;
        if (!startsWith(text, stateEnd, PATH) || at >= type)
            return false;
        read.hasPath = true;
        read.path = text.substr(at, type - at);
    }
    *endpoints = read;
    return true;
}

}  // namespace vemo
