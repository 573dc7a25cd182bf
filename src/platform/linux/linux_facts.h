// What is read off a running Linux system, whichever reader reads it: its
// processes and threads with tables of their own, their programs, open
// descriptors and mapped files, and the endpoints of their sockets.
#ifndef VEMO_LINUX_FACTS_H
#define VEMO_LINUX_FACTS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "snapshot_model.h"

namespace vemo {
namespace linuxhost {

// Identity of the object behind a descriptor or program file.
struct ObjectStat {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    unsigned mode = 0;   // st_mode
    bool known = false;  // false when stat failed; the rest is then zero
};

// What a descriptor's link says when the kernel could not give the path.
extern const char PATH_TOO_LONG[];
extern const char PATH_UNREADABLE[];

// What a descriptor's link text says of its object: a path, or the kind of
// an object without one (the rest name their file system, as namespaces do).
enum class LinkKind : std::uint8_t { Path, Pipe, Socket, AnonInode, Other };
LinkKind linkKind(std::string_view link);

// Pipes, sockets and anonymous inodes: the link text tells them apart and
// says their kind, and they are never examined.
inline bool objectInLink(LinkKind kind) {
    return kind == LinkKind::Pipe || kind == LinkKind::Socket || kind == LinkKind::AnonInode;
}
inline bool objectInLink(std::string_view link) { return objectInLink(linkKind(link)); }

// Kept for every descriptor of the machine at once: 80 bytes, its link's
// text apart in its list's, as there may be millions.
struct DescriptorFacts {
    int fd = 0;
    unsigned flags = 0;  // open flags, close-on-exec included
    // Where its list keeps what the descriptor's link reads (PATH_TOO_LONG
    // or PATH_UNREADABLE when it could not be read though the descriptor is
    // open), and what that text says; set by the list alone.
    std::uint64_t linkStart = 0;
    std::uint16_t linkLength = 0;
    LinkKind linkKind = LinkKind::Other;
    bool objectNamed : 1;
    bool hasObjectId : 1;
    bool hasDescription : 1;
    // The mount fdinfo names the object by, where objectNamed.
    std::uint32_t mountId = 0;
    std::uint64_t position = 0;
    ObjectStat object;
    // Each reader's own: what it tells descriptions apart by.
    union {
        // /proc: the object as fdinfo names it (mount and inode), where
        // objectNamed: a descriptor with a path shares its object's
        // examination with every other descriptor of that object and
        // path, once all processes are read. And an identity fdinfo gives
        // an object that one open file description alone has (an
        // eventfd's id), where hasObjectId.
        struct {
            std::uint64_t inodeNumber;
            std::uint64_t objectId;
        } fdinfo;
        // The kernel's walk, where hasDescription: its open file
        // description, masked with the run's key, and where in the walk it
        // was read.
        struct {
            std::uint64_t description;
            std::uint64_t walkOrder;
        } walk;
    };

    DescriptorFacts()
        : objectNamed(false), hasObjectId(false), hasDescription(false), fdinfo{0, 0} {}
};

// A table's descriptors, ascending fd, with the text of their links kept
// together rather than a string each.
class DescriptorList {
public:
    typedef std::vector<DescriptorFacts>::iterator iterator;
    typedef std::vector<DescriptorFacts>::const_iterator const_iterator;

    std::size_t size() const { return facts_.size(); }
    bool empty() const { return facts_.empty(); }
    DescriptorFacts& operator[](std::size_t i) { return facts_[i]; }
    const DescriptorFacts& operator[](std::size_t i) const { return facts_[i]; }
    DescriptorFacts& back() { return facts_.back(); }
    const DescriptorFacts& back() const { return facts_.back(); }
    iterator begin() { return facts_.begin(); }
    iterator end() { return facts_.end(); }
    const_iterator begin() const { return facts_.begin(); }
    const_iterator end() const { return facts_.end(); }

    // Adds d, whose link reads link.
    DescriptorFacts& add(const DescriptorFacts& d, std::string_view link);
    // What d's link reads; d one of this list's.
    std::string_view linkOf(const DescriptorFacts& d) const {
        return std::string_view(links_.data() + d.linkStart, d.linkLength);
    }
    std::string_view linkOf(std::size_t i) const { return linkOf(facts_[i]); }
    // Adds every descriptor of other after this list's.
    void append(const DescriptorList& other);
    // Lets go of the last descriptor added, counted as left out.
    void leaveOutLast();
    // Keeps only the descriptors keep says to, the rest counted as left out.
    // A list that keeps all is left as it is, not copied.
    template <typename Keep>
    void keepOnly(Keep keep) {
        if (std::all_of(facts_.begin(), facts_.end(), keep))
            return;
        DescriptorList kept;
        kept.leftOut_ = leftOut_;
        for (const DescriptorFacts& d : facts_) {
            if (keep(d))
                kept.add(d, linkOf(d));
            else
                ++kept.leftOut_;
        }
        kept.shrinkToFit();
        swap(kept);
    }
    // The descriptors of the table not kept, as they could not change the
    // answer: with those kept, all it holds.
    std::size_t leftOut() const { return leftOut_; }
    void sortByFd();
    void shrinkToFit();
    void swap(DescriptorList& other) {
        facts_.swap(other.facts_);
        links_.swap(other.links_);
        std::swap(leftOut_, other.leftOut_);
    }

private:
    std::vector<DescriptorFacts> facts_;
    std::vector<char> links_;
    std::size_t leftOut_ = 0;
};

// A file a process maps into memory, once per device and inode.
struct MappedObject {
    std::uint64_t device;   // as st_dev encodes the major and minor maps shows
    std::uint64_t inode;
    std::uint32_t access;   // ACCESS_READ, and ACCESS_WRITE for a shared writable mapping
    std::string range;      // one mapping's "start-end", its name under map_files
    std::string path;       // as maps shows it
};

// A directory or program a process holds through a link of its own.
struct PlaceFacts {
    bool known = false;  // false: the link could not be read
    std::string path;    // the link as the kernel gives it
    ObjectStat object;
};

// A file's identity on its device.
struct ObjectId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

struct ProcessFacts {
    long pid = 0;   // a thread with a table of its own: its thread id
    long ppid = 0;  // such a thread: its process
    // The thread the descriptors are read and compared through: the
    // process itself unless its main thread has exited.
    long task = 0;
    // The exe link as the kernel gives it, " (deleted)" mark and all.
    bool programKnown = false;
    std::string program;
    std::string command;  // the task name, as comm gives it without newline
    // When it started, in clock ticks after boot (stat's field 22): with
    // the pid, what tells it from a later process of the same pid.
    std::uint64_t startTime = 0;
    // The effective user id (status's "Uid:", second field); NONE where
    // it could not be read.
    std::uint32_t uid = NONE;
    bool descriptorsReadable = false;
    DescriptorList descriptors;
    std::vector<MappedObject> mapped;          // in the order maps shows them
    // The current and root directories, and the program's object.
    PlaceFacts cwd;
    PlaceFacts root;
    ObjectStat programObject;
    // Once mapped files are collected: the objects mapped, once each, in
    // the order maps shows them, by their examined identity.
    std::vector<ObjectId> mappedIds;
};

// A socket as the kernel's socket tables show it: its protocol, and its
// endpoints and state both typed and in the words the report shows.
struct SocketFacts {
    LinuxKind kind = LinuxKind::Socket;
    // What the path column shows: the ends in words for a socket the
    // tables list, else its own name.
    std::string name;
    SocketEnds ends = SocketEnds();  // listed false where no table listed it
    std::string boundPath = std::string();  // a unix socket's; empty: unbound
    // The inode of the network namespace whose tables list it; 0: none
    // listed it.
    std::uint64_t netns = 0;
    // The other end's socket inode, for a connection between two sockets
    // of this machine; 0: none known.
    std::uint64_t peer = 0;
};

// A file mapped into memory that no descriptor holds.
struct MappedFile {
    ObjectStat object;  // known when it could be examined
    std::uint64_t device = 0;  // the examination's, else what maps shows
    std::uint64_t inode = 0;
    std::uint32_t access = 0;  // of all its mappings
    std::string path;
};

// The name of a user on the system read, where it has one.
struct UserName {
    bool known = false;
    std::string name;
};

struct SystemFacts {
    // Ascending pid; a thread with a table of its own follows by its id.
    std::vector<ProcessFacts> processes;
    // The name of each user id of the processes, looked up once for each,
    // when the processes are read; a user id not in it has no name.
    std::unordered_map<std::uint32_t, UserName> users;
    std::unordered_map<std::uint64_t, SocketFacts> sockets;  // by inode
    std::uint64_t netns = 0;  // the reader's own network namespace; 0: not known
    std::vector<MappedFile> mapped;  // in order of the first process mapping each
};

// Objects with a path are one object by device and inode (hard links
// too); the others by their link text, since anonymous objects share an
// inode.
inline bool byInode(const DescriptorFacts& d) {
    return d.object.known && !objectInLink(d.linkKind);
}

// The order of the objects behind descriptors a of list la and b of lb:
// what cannot change while the snapshot is taken.
int compareObjects(const DescriptorList& la, const DescriptorFacts& a, const DescriptorList& lb,
                   const DescriptorFacts& b);

// The inode of a "socket:[inode]" link text, or 0.
std::uint64_t socketInode(std::string_view link);

}  // namespace linuxhost
}  // namespace vemo

#endif
