/*
 * Asks the kernel over netlink for a dump of unix sockets and stores each reported peer inode in
 * the matching entry of system->sockets. One request goes out, then datagrams are read until the
 * dump ends. A failure ends the work early and keeps the peers set so far.
 */
#include "unix_peers.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace vemo {
namespace linuxhost {

void readUnixPeers(SystemFacts* system) {
    // Without a unix socket in this namespace no answer could be used, so the kernel is not asked.
    bool any = false;
    for (const auto& entry : system->sockets)
        any = any || (entry.second.kind == LinuxKind::Unix && entry.second.netns == system->netns);
    if (!any)
        return;
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } ask;
    std::memset(&ask, 0, sizeof ask);
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_UNIX;
    // One bit per socket state; a zero mask would match no socket.
    ask.request.udiag_states = ~0u;
    ask.request.udiag_show = UDIAG_SHOW_PEER;
    if (send(fd, &ask, sizeof ask, 0) != ssize_t(sizeof ask)) {
        close(fd);
        return;
    }
    std::vector<char> buffer(1 << 16);
    for (bool done = false; !done;) {
        ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        std::size_t left = std::size_t(got);
        for (const nlmsghdr* h = reinterpret_cast<const nlmsghdr*>(buffer.data());
             NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            // A dump can span several datagrams, so only its end marker or an error stops the
            // outer loop, not an empty remainder.
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
                continue;
            const unix_diag_msg* message = static_cast<const unix_diag_msg*>(NLMSG_DATA(h));
            auto socket = system->sockets.find(message->udiag_ino);
            if (socket == system->sockets.end() || socket->second.kind != LinuxKind::Unix ||
                socket->second.netns != system->netns)
                continue;
            // What follows the fixed part: a 40-byte message less 16 bytes of header and 16 of
            // unix_diag_msg leaves 8, one attribute with a 4-byte inode.
            unsigned attributesLength = unsigned(h->nlmsg_len - NLMSG_LENGTH(sizeof *message));
            for (const rtattr* a = reinterpret_cast<const rtattr*>(message + 1);
                 RTA_OK(a, attributesLength); a = RTA_NEXT(a, attributesLength)) {
                if (a->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(a) >= sizeof(std::uint32_t)) {
                    std::uint32_t peer = 0;
                    std::memcpy(&peer, RTA_DATA(a), sizeof peer);
                    socket->second.peer = peer;
                }
            }
        }
    }
    close(fd);
}

}  // namespace linuxhost
}  // namespace vemo
