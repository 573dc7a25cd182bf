// A socket's endpoints as a Linux model's path text gives them: the words
// the socket tables are read into (src/platform/linux/socket_tables.cpp),
// read back into their parts, for questions by port or by a unix socket's
// path, and for whatever else needs the parts.
#ifndef VEMO_SOCKET_ENDPOINTS_H
#define VEMO_SOCKET_ENDPOINTS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vemo {

struct SocketEndpoints {
    std::string state;  // "listen", "established", "UNCONN", "connected"...
    // TCP and UDP: "state=S laddr=A:P[ raddr=A:P]". The addresses as
    // written, IPv6 ones without their brackets.
    bool hasLocal = false;
    std::string localAddress;
    std::uint16_t localPort = 0;
    bool hasRemote = false;  // false while there is no remote end
    std::string remoteAddress;
    std::uint16_t remotePort = 0;
    // Unix: "state=S[ path=P] type=T". The path as bound, spaces and all;
    // "@name" for an abstract one.
    bool hasPath = false;
    std::string path;
    std::string type;  // "stream", "dgram", "seqpacket"...; empty for TCP and UDP
};

// Reads the path text of a socket's row. False for any other text: a path,
// a socket the tables did not show ("socket:[20431]"), or text that is not
// in one of the two forms above (a port past 65535, an address without
// its port).
bool readSocketEndpoints(const char* text, std::size_t length, SocketEndpoints* endpoints);
inline bool readSocketEndpoints(const std::string& text, SocketEndpoints* endpoints) {
    return readSocketEndpoints(text.data(), text.size(), endpoints);
}

}  // namespace vemo

#endif
