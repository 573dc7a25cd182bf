// Reads the state of the running system from a proc file system: its
// processes, their threads, program files and open descriptors.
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

struct ThreadFacts {
    long tid;
    long priority;
    unsigned long systemTicks;
    unsigned long userTicks;
    char state;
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
    long pid;
    long ppid;
    long session;
    std::string program;    // the program's path; empty when unreadable
    ObjectStat programObject;
    std::vector<ThreadFacts> threads;
    bool descriptorsReadable;
    std::vector<DescriptorFacts> descriptors;  // ascending fd
};

struct SystemFacts {
    std::vector<ProcessFacts> processes;  // ascending pid
    // Processes whose identifier or parent's identifier is above this.
    unsigned idsTooLarge = 0;
};

const long LARGEST_ID = 65535;

// Every process under procRoot except kernel threads and those whose ids do
// not fit; a process that ends while it is read is left out. False when
// procRoot cannot be read at all.
bool readSystem(const std::string& procRoot, SystemFacts* system);

}  // namespace linuxhost
}  // namespace vemo

#endif
