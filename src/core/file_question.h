// A FILE the user asks about ("who holds it?") and the open files of a
// snapshot that are it: a file by any path to it, a unix socket by the path
// it is bound to, the object behind a descriptor by /proc/PID/fd/N, or a
// port by PORT/tcp or PORT/udp.
#ifndef VEMO_FILE_QUESTION_H
#define VEMO_FILE_QUESTION_H

#include <cstdint>
#include <string>
#include <vector>

#include "inet_question.h"
#include "snapshot_model.h"

namespace vemo {


// A directory asked about by what lies in it (+d DIR) or below it (+D DIR).
enum class TreeDepth : std::uint8_t { None, Entries, Whole };

// A descriptor named by /proc/PID/fd/N (or /proc/PID/task/TID/fd/N, or a
// link to either, such as /dev/stdin) whose object has no path: a pipe, a
// socket, an anonymous inode.
struct DescriptorObject {
    bool present = false;
    std::uint32_t pid = 0;
    std::uint32_t task = 0;  // TID; the pid itself for /proc/PID/fd/N
    std::uint32_t fd = 0;
    // What the descriptor's link named, as examined (its row unused).
    PathlessObject object;
};

struct FileQuestion {
    std::string argument;  // as given
    // The absolute path the argument names on the asking machine, its links
    // resolved where it resolves there.
    std::string path;
    // What it is on its device there, when it could be examined.
    FileIdentity identity;
    // The question is of every file on the filesystem whose device is
    // identity.device: asked by -m, or for a mount point or a block device
    // mounted.
    bool filesystem = false;
    // The absolute path with its links kept, only "." and ".." taken out:
    // a unix socket is listed by the path it was bound by, links and all.
    std::string unresolvedPath = std::string();
    bool socketFile = false;  // it was examined, and is a socket's file
    bool directory = false;   // it was examined, and is a directory
    DescriptorObject descriptor = DescriptorObject();
    // PORT/tcp, PORT/udp or :PORT: the sockets of the protocol, over IPv4
    // and IPv6, with that port at either end; the paths and identity are
    // then unused.
    PortProtocol protocol = PortProtocol::None;
    std::uint16_t port = 0;
    bool asksPort() const { return protocol != PortProtocol::None; }
    // +d and +D: the files whose path is path or lies in (below) it; the
    // identity is then unused.
    TreeDepth tree = TreeDepth::None;
    // -i: the inet sockets it names; the paths and identity are then unused.
    InetQuestion inet = InetQuestion();
    // -s: the states kept of the sockets a port or -i names.
    std::vector<StateFilter> states = std::vector<StateFilter>();
};

// A FILE operand of the port form, WORD/tcp or WORD/udp (the protocol in
// any case), WORD without a slash, or :WORD for either protocol: always a
// port, never a file (./WORD/tcp is the file). Port: WORD is a port, 0 to
// 65535 in decimal (at most five digits); BadPort: it is not, a usage
// error.
enum class PortOperand { NotAPort, Port, BadPort };
PortOperand readPortOperand(const std::string& argument, PortProtocol* protocol,
                            std::uint16_t* port);

// The file rows of model that are open descriptions of the file asked
// about, in the model's order.
// - Os2: the path equals the argument, ignoring case.
// - Os2: a port names nothing.
// - Linux: the device and inode are the file's, or the path is its path.
//   When sameSystem (the snapshot is of the asking machine, now), a path
//   counts only where the device and inode cannot tell: for a description
//   whose object could not be examined, or a file that could not be. An
//   image may come from another machine, where the numbers name other
//   files, or from before a file was replaced: there the path counts too.
//   A unix socket whose bound path (its SocketLink's path) is the path or
//   the unresolved path: when sameSystem, only where the file is a socket.
//   With a descriptor, only its object, and only when sameSystem: the
//   description the task (or else the process) holds by that number, where
//   its row is still that object (the link text is its path, or it is a
//   socket for a socket's link), and for a pipe every description of it
//   (both ends: the rows with the same link text). Its device and inode
//   name nothing: anonymous inodes share one, and files mapped from them
//   have it too.
//   A port: the rows of kind TCP and TCPv6, or UDP and UDPv6, or all four,
//   whose ends give that port as the local or the remote one.
//   -i: the rows of those kinds of its version and protocol, with its port
//   and one of its host's addresses at either end, where it gives them.
//   With -s, of a port's or -i's rows those in a state it keeps.
// - A filesystem question: the rows whose device is its device.
// - A directory's entries or tree (Linux): the rows whose path is the path,
//   or begins with it and a slash, followed by no further slash for its
//   entries; what is mounted below is on its paths too. Nothing in an OS/2
//   snapshot.
std::vector<std::uint32_t> matchingFiles(const SnapshotModel& model, const FileQuestion& question,
                                         bool sameSystem);

// The file rows whose names are gone, as the model says (Linux), in the
// model's order.
std::vector<std::uint32_t> deletedFiles(const SnapshotModel& model);

}  // namespace vemo

#endif
