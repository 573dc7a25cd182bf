// The other end of each connected unix socket, which the unix table does
// not give: asked of the kernel's socket diagnostics (netlink), for the
// sockets of the reader's own network namespace.
#ifndef VEMO_LINUX_UNIX_PEERS_H
#define VEMO_LINUX_UNIX_PEERS_H

#include "linux_facts.h"

namespace vemo {
namespace linuxhost {

// Sets the peer of every unix socket of system->sockets in the reader's
// namespace whose other end the kernel names. Where the diagnostics cannot
// be asked (no netlink, a profile that denies it), peers stay unknown.
void readUnixPeers(SystemFacts* system);

}  // namespace linuxhost
}  // namespace vemo

#endif
