// A socket's ends as a Linux model's path text gives them: an image keeps
// the text the socket tables were written in (state=S laddr=A:P[ raddr=A:P]
// for TCP and UDP, state=S[ path=P] type=T for unix), and a replay reads
// the typed ends back from it, so that it answers as the live snapshot did.
#ifndef VEMO_SOCKET_TEXT_H
#define VEMO_SOCKET_TEXT_H

#include <cstddef>
#include <string>

#include "snapshot_model.h"

namespace vemo {

// Reads the path text of a socket's row into *ends (an inet socket's has a
// local end, a unix socket's none) and, for a bound unix socket, where in
// the text its path is (*pathLength 0: unbound). False for any other
// text: a path, a socket the tables did not show ("socket:[20431]"), or
// text that is not in one of the two forms (a port past 65535, an address
// without its port or not as the tables write it, a state or type they
// have no word for).
bool readSocketText(const char* text, std::size_t length, SocketEnds* ends,
                    std::size_t* pathStart, std::size_t* pathLength);

// An address as addressText writes it, back into its bytes; false for any
// other text.
bool readAddressText(const std::string& text, SocketAddress* address);

// Fills the ends of model->sockets from the path texts of a Linux model's
// socket rows: with linksKept (an image of version 2), of the rows of the
// sockets it kept, beside their inodes, namespaces and peers; else of
// every socket row. The paths point into that text.
void readSocketsFromText(SnapshotModel* model, bool linksKept);

}  // namespace vemo

#endif
