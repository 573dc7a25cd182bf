// -i [46][PROTOCOL][@HOST][:PORT] and -s PROTOCOL:STATE[,STATE]...: the
// inet sockets asked about, and the states kept of them.
#ifndef VEMO_INET_QUESTION_H
#define VEMO_INET_QUESTION_H

#include <cstdint>
#include <string>
#include <vector>

#include "snapshot_model.h"

namespace vemo {

// Any: TCP and UDP alike.
enum class PortProtocol : std::uint8_t { None, Tcp, Udp, Any };

struct InetQuestion {
    bool present = false;
    unsigned version = 0;  // 4 or 6; 0: both
    PortProtocol protocol = PortProtocol::Any;
    std::string host;       // as given, without brackets; empty: any
    // The host's addresses, family and bytes (filled by the program,
    // which resolves names); their ports are unused.
    std::vector<SocketAddress> addresses;
    bool hasPort = false;
    std::uint16_t port = 0;
};

// Reads an -i value (empty: every inet socket); an empty string, or why it
// cannot be read, to follow the quoted value in a message.
std::string readInetSpec(const std::string& spec, InetQuestion* question);

// Whether the end is at the asked address: the same family and bytes, or
// an IPv4 address and the same mapped into IPv6 (::ffff:a.b.c.d).
bool atAddress(const SocketAddress& end, const SocketAddress& asked);

// Whether an -i value may follow -i as the next argument: it begins as
// one does (4, 6, @, :, a protocol).
bool looksLikeInetSpec(const std::string& argument);

// -s PROTOCOL:STATES: the states of one protocol kept (or with ^ before
// each, left out), as the tables name them in any case, _ for -
// (TCP:LISTEN, TCP:^TIME_WAIT, UDP:UNCONN).
struct StateFilter {
    PortProtocol protocol = PortProtocol::Tcp;
    bool exclude = false;
    // The states named, a bit each (1 << SocketState); a word that names
    // no state names none.
    std::uint32_t named = 0;
    // Whether a socket of this protocol in state is kept.
    bool keeps(SocketState state) const;
};

std::string readStateFilter(const std::string& text, StateFilter* filter);

}  // namespace vemo

#endif
