// Facts of a system as the proc reader gives them, written out for the
// tests of what is made of them.
#ifndef VEMO_TEST_SYSTEM_FACTS_H
#define VEMO_TEST_SYSTEM_FACTS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "linux_facts.h"

namespace facts {

using vemo::linuxhost::DescriptorFacts;
using vemo::linuxhost::ObjectStat;
using vemo::linuxhost::ProcessFacts;

// An object examined on device 8.
inline ObjectStat object(std::uint64_t inode, unsigned mode, std::uint64_t size = 0) {
    ObjectStat o;
    o.known = true;
    o.device = 8;
    o.inode = inode;
    o.mode = mode;
    o.size = size;
    return o;
}

// A descriptor and what its link reads, before it is in a process's list.
struct Described {
    DescriptorFacts facts;
    std::string link;
};

inline Described descriptor(int fd, const std::string& link, unsigned flags,
                            ObjectStat o = ObjectStat(), std::uint64_t position = 0) {
    DescriptorFacts d;
    d.fd = fd;
    d.flags = flags;
    d.position = position;
    d.object = o;
    return Described{d, link};
}

// The list of descriptors, in the order given.
inline vemo::linuxhost::DescriptorList listOf(const std::vector<Described>& descriptors) {
    vemo::linuxhost::DescriptorList list;
    for (const Described& d : descriptors)
        list.add(d.facts, d.link);
    return list;
}

// A process whose descriptors could be read, running program when it is
// not empty.
inline ProcessFacts process(long pid, long ppid, const std::vector<Described>& descriptors,
                            const std::string& program = "", const std::string& command = "") {
    ProcessFacts p;
    p.pid = pid;
    p.ppid = ppid;
    p.task = pid;
    p.programKnown = !program.empty();
    p.program = program;
    p.command = command;
    p.descriptorsReadable = true;
    p.descriptors = listOf(descriptors);
    return p;
}

}  // namespace facts

#endif
