// The words a socket's typed facts are written in, by the text report's
// path column and by JSON alike, so that the two always agree.
#ifndef VEMO_SOCKET_WORDS_H
#define VEMO_SOCKET_WORDS_H

#include <cstdint>
#include <string>

#include "snapshot_model.h"

namespace vemo {

// "listen", "established", "UNCONN", "connected"...
const char* socketStateWord(SocketState state);

// "stream", "dgram", "raw", "rdm", "seqpacket"; "unknown" for any other.
const char* unixTypeWord(std::uint8_t type);

// The address alone, without brackets or port, in the shortest form the
// socket tables' readers print it: "10.0.0.1", "::", "2001:db8::1",
// "::ffff:10.0.0.1". Empty for family 0.
std::string addressText(const SocketAddress& address);

}  // namespace vemo

#endif
