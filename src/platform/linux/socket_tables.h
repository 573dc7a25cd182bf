// The endpoints of sockets, from the kernel's socket tables of a network
// namespace (net/unix, net/tcp, net/tcp6, net/udp, net/udp6 under proc).
// Each socket's ends are kept typed; the path column's words are made from
// them (an image keeps only those words, and reads them back).
#ifndef VEMO_LINUX_SOCKET_TABLES_H
#define VEMO_LINUX_SOCKET_TABLES_H

#include <cstddef>
#include <cstdint>

#include "linux_facts.h"
#include "question_scope.h"

namespace vemo {
namespace linuxhost {

enum class InetTable { Tcp, Tcp6, Udp, Udp6 };

// One line of an inet table: its ends, and as words "state=S laddr=A:P[
// raddr=A:P]", IPv6 addresses in brackets, no raddr while the remote end
// is unset. False
// for the heading or a line not understood.
bool parseInetLine(InetTable table, const char* line, std::size_t length, std::uint64_t* inode,
                   SocketFacts* socket);

// One line of the unix table: its ends and bound path, and as words
// "state=S[ path=P] type=T". False for the
// heading or a line not understood.
bool parseUnixLine(const char* line, std::size_t length, std::uint64_t* inode,
                   SocketFacts* socket);

// The kind of a socket by the protocol name its descriptor's
// system.sockprotoname attribute gives ("TCP", "UDPv6", "UNIX"...); Socket
// for a protocol the report has no word of its own for.
LinuxKind protocolKind(const char* name);

// Fills system->sockets for the sockets its descriptors hold: from the
// tables of the reader's own namespace (procDir's net), then, for sockets
// still unnamed, of the namespace of each process holding one, once per
// namespace. A socket no table lists keeps its own name, with the kind of
// its protocol. Sockets scope cannot match are left as their descriptors
// show them.
void readSocketTables(int procDir, SystemFacts* system,
                      const QuestionScope& scope = QuestionScope());

}  // namespace linuxhost
}  // namespace vemo

#endif
