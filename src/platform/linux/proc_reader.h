// Reads the state of the running system from a proc file system: its
// processes, their programs and open descriptors.
#ifndef VEMO_LINUX_PROC_READER_H
#define VEMO_LINUX_PROC_READER_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vemo {
namespace linuxhost {

// Identity of the object behind a descriptor or program file.
struct ObjectStat {
    bool known = false;  // false when stat failed; the rest is then zero
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    unsigned mode = 0;   // st_mode
};

struct DescriptorFacts {
    int fd;
    std::string link;       // what the descriptor's link reads
    unsigned flags;         // open flags, close-on-exec included
    std::uint64_t position;
    ObjectStat object;
    // The object as fdinfo names it (mount and inode): a descriptor with a
    // path shares its object's examination with every other descriptor of
    // that object and path, once all processes are read.
    bool objectNamed = false;
    std::uint64_t mountId = 0;
    std::uint64_t inodeNumber = 0;
};

struct ProcessFacts {
    long pid = 0;
    long ppid = 0;
    // The exe link as the kernel gives it, " (deleted)" mark and all.
    bool programKnown = false;
    std::string program;
    std::string command;  // the task name, as comm gives it without newline
    bool descriptorsReadable = false;
    std::vector<DescriptorFacts> descriptors;  // ascending fd
};

struct SystemFacts {
    std::vector<ProcessFacts> processes;  // ascending pid
};

// What a descriptor's link text says of its object: a path, or the kind of
// an object without one (the rest name their file system, as namespaces do).
enum class LinkKind { Path, Pipe, Socket, AnonInode, Other };
LinkKind linkKind(const std::string& link);

// Pipes, sockets and anonymous inodes: the link text tells them apart and
// says their kind, and they are never examined.
inline bool objectInLink(const std::string& link) {
    LinkKind kind = linkKind(link);
    return kind == LinkKind::Pipe || kind == LinkKind::Socket || kind == LinkKind::AnonInode;
}

// Every process under procRoot except kernel threads; a process that ends
// while it is read is left out. False when procRoot cannot be read at all.
bool readSystem(const std::string& procRoot, SystemFacts* system);

}  // namespace linuxhost
}  // namespace vemo

#endif
