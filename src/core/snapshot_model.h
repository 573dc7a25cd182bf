// The snapshot model: one snapshot of processes and open files, as every
// system hands it to the report. 32-bit identifiers and description numbers,
// 64-bit sizes, no count limits. The model carries its system's conventions
// (how names, kinds and access read, how paths compare); attribution and
// every output read it, nothing writes it once it is filled.
#ifndef VEMO_SNAPSHOT_MODEL_H
#define VEMO_SNAPSHOT_MODEL_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vemo {

// "None" in every table and field of the model: never a valid index.
const std::uint32_t NONE = 0xFFFFFFFF;
// The number of a file that no descriptor holds and nothing maps: held only
// as a current or root directory, or as a program (Linux).
const std::uint32_t NOT_OPEN = 0xFFFFFFFE;

enum class Convention : std::uint8_t {
    Os2,    // kernel snapshots and their images: the layout's own report
    Linux,  // /proc: paths as the kernel gives them, Linux's terms
};

// Bytes of SnapshotModel::text; start NONE: no text at all (a program the
// system could not name), which differs from an empty one.
struct TextRef {
    std::uint32_t start = NONE;
    std::uint32_t length = 0;
    bool present() const { return start != NONE; }
};

// Kinds of open file on Linux, in the column words they print as.
enum class LinuxKind : std::uint32_t {
    Unknown,     // UNKN: the object could not be examined
    Regular,     // REG
    Directory,   // DIR
    CharDevice,  // CHR
    BlockDevice, // BLK
    Fifo,        // FIFO
    Socket,      // SOCK
    Link,        // LINK
    AnonInode,   // a_inode
    Unix,        // UNIX
    Tcp,         // TCP
    Tcp6,        // TCPv6
    Udp,         // UDP
    Udp6,        // UDPv6
    Count
};

// The size of a file whose object could not be examined (Linux): a size
// that was not read, which the text shows as "?" and JSON as null.
const std::uint64_t SIZE_UNKNOWN = ~std::uint64_t(0);

// Access bits of a Linux open file; the same on every architecture, where
// the kernel's flag values are not.
const std::uint32_t ACCESS_READ = 1;
const std::uint32_t ACCESS_WRITE = 2;
const std::uint32_t ACCESS_APPEND = 4;
const std::uint32_t ACCESS_CLOSE_ON_EXEC = 8;
const std::uint32_t ACCESS_ALL = 15;

struct ModelProcess {
    std::uint32_t pid = 0;
    std::uint32_t ppid = 0;
    std::uint32_t handleCount = 0;  // what the system counts as open handles
    // Linux: the executable's path as the kernel gives it (with its mark
    // of a name gone). OS/2: the module service's answer. Not present
    // when the system could not say.
    TextRef programPath;
    // Linux: /proc/PID/comm. OS/2: the name the process line shows.
    TextRef command;
    bool hasList = false;  // false: the system gave no handle list
    // The handle list: SnapshotModel::handles[listStart, listStart +
    // listLength), the open files it names in list order, repeats included.
    // Entries that name no open file are not kept.
    std::uint32_t listStart = 0;
    std::uint32_t listLength = 0;
    // Where the program's name is gone (the system marks its path): the
    // bytes of programPath that were the name; NONE while it has its name.
    std::uint32_t programNameLength = NONE;
};

struct ModelFile {
    // The description number the lists use; NONE for a file mapped into
    // memory that no descriptor holds, NOT_OPEN for one only held as a
    // directory or program (Linux).
    std::uint32_t number = 0;
    // OS/2: the attribute bits and the open mode word of the file's first
    // table entry. Linux: a LinuxKind and ACCESS_ bits. Both fit 16 bits,
    // and a snapshot may hold millions of files.
    std::uint16_t kind = 0;
    std::uint16_t access = 0;
    TextRef path;
    std::uint64_t size = 0;  // SIZE_UNKNOWN: not read
};

// Whose a process is, where the system says (Linux): its effective user id
// and the name that user had on the system the snapshot was taken on.
struct ProcessUser {
    std::uint32_t uid = NONE;  // NONE: not known
    // Not present where the user had no name there (the report shows the
    // number); always absent with uid NONE.
    TextRef name;
};

// What a file is on its device, where the system says (Linux): any path
// to it, or a link to it, finds it by this.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known = false;  // false: the object could not be examined
};

// How a process holds a file besides its descriptors (Linux): the words
// its FD column shows.
enum class HoldingKind : std::uint8_t {
    Cwd,  // current directory
    Rtd,  // root directory
    Txt,  // the program it runs
    Mem,  // a file mapped into its memory
    Count
};

// A socket's state as the socket tables tell it: TCP's states in the
// kernel's order (1 to 12), UDP's two (a UDP socket without a peer is
// UdpUnconnected, never Close), then a unix socket's.
enum class SocketState : std::uint8_t {
    Unknown,
    Established,
    SynSent,
    SynRecv,
    FinWait1,
    FinWait2,
    TimeWait,
    Close,
    CloseWait,
    LastAck,
    Listen,  // TCP, and a unix socket that accepts connections
    Closing,
    NewSynRecv,
    UdpUnconnected,
    Free,
    Unconnected,
    Connecting,
    Connected,
    Disconnecting,
    Count
};

// One end of an inet socket: family 4 or 6, 0 for no end (a remote end
// not set); the address in network order, an IPv4 one in its first 4 bytes.
struct SocketAddress {
    std::uint8_t family = 0;
    std::uint8_t bytes[16] = {};
    std::uint16_t port = 0;
};

// What the socket tables say of a socket's ends; listed false where no
// table listed it, and then nothing else is known.
struct SocketEnds {
    bool listed = false;
    SocketState state = SocketState::Unknown;
    SocketAddress local;   // TCP and UDP; family 0 for a unix socket
    SocketAddress remote;  // family 0 while there is no remote end
    std::uint8_t unixType = 0;  // the kernel's number (1 stream, 2 dgram...)
};

// A socket's own facts, where the system says (Linux).
struct SocketLink {
    std::uint32_t row = 0;    // its file's
    std::uint64_t inode = 0;  // 0: not a socket, or not known
    // The inode of its network namespace; 0: not known.
    std::uint64_t netns = 0;
    // The other end's inode, for a connection between two sockets of this
    // machine; 0: none known.
    std::uint64_t peer = 0;
    SocketEnds ends;
    // A unix socket's bound path ("@name" for an abstract one); not present
    // for an unbound one and for the rest.
    TextRef path;
};

// A file whose name is gone, as the system marks its path (Linux): the
// bytes of the path that were the name, which the mark follows.
struct GoneName {
    std::uint32_t row = 0;  // its file's
    std::uint32_t nameLength = 0;
};

// What an object without a path is, as the system names it (Linux).
enum class PathlessKind : std::uint8_t { Pipe, Socket, AnonInode };

// The class of an anonymous inode: what made it.
enum class AnonClass : std::uint8_t {
    Other,  // a class not named here
    Eventfd,
    Eventpoll,
    Inotify,
    Fanotify,
    Timerfd,
    Signalfd,
    Pidfd,
    PerfEvent,
    BpfMap,
    BpfProg,
    BpfLink,
    IoUring,
    Userfaultfd,
    Count
};

// A pipe, socket or anonymous inode held by a descriptor (Linux), which no
// path names: what it is and what tells it from another of its kind.
struct PathlessObject {
    std::uint32_t row = 0;  // its file's
    PathlessKind kind = PathlessKind::Pipe;
    AnonClass anonClass = AnonClass::Other;  // an anonymous inode's
    // A pipe's or socket's inode, an eventfd's id; 0: not known. The
    // anonymous inodes share one inode, which tells none apart.
    std::uint64_t id = 0;
};

struct ModelHolding {
    std::uint32_t process = 0;  // process row
    std::uint32_t file = 0;     // file row of the object: a description of it, else its own row
    HoldingKind kind = HoldingKind::Cwd;
};

// The entry of file row among entries ascending by row; null where none.
template <typename Entry>
const Entry* entryOfRow(const std::vector<Entry>& entries, std::uint32_t row) {
    auto at = std::lower_bound(entries.begin(), entries.end(), row,
                               [](const Entry& entry, std::uint32_t r) { return entry.row < r; });
    return at != entries.end() && at->row == row ? &*at : nullptr;
}

struct SnapshotModel {
    Convention convention = Convention::Os2;
    std::vector<ModelProcess> processes;  // in the system's order
    std::vector<ModelFile> files;         // in the system's order
    // Rows of files, shared by the handle lists: lists may share and
    // overlap their entries, as a kernel's snapshot lets them.
    std::vector<std::uint32_t> handles;
    std::string text;  // every path and name
    // By file row, where the system gives identities; else empty.
    std::vector<FileIdentity> identities;
    // By entry of handles, the descriptor number the process holds it by,
    // where the system has such numbers; else empty.
    std::vector<std::uint32_t> descriptors;
    // By file row, its description's file position where the system says
    // (Linux); else empty.
    std::vector<std::uint64_t> positions;
    // The holdings besides descriptors, by process row and then in the
    // order of HoldingKind; a process holds an object once of each kind.
    // Empty where the system does not say.
    std::vector<ModelHolding> holdings;
    // By process row, whose each process is, where the system says (Linux);
    // else empty (OS/2, an image from before users were kept).
    std::vector<ProcessUser> users;
    // By process row, when it started (Linux: clock ticks after boot),
    // which with the pid tells one process from a later one of the same
    // pid; else empty (OS/2, an image from before they were kept).
    std::vector<std::uint64_t> startTimes;
    // The machine it was taken on (Linux: the host's name and the kernel's
    // boot id): snapshots of two hosts, or of two boots, name processes by
    // pids that mean nothing to each other. Not present where not known.
    TextRef host;
    TextRef bootId;
    // The facts of each socket whose system gives them, ascending by row;
    // the other files have none. A live Linux snapshot has them all; one
    // replayed from an image only the ends, read back from the path text.
    std::vector<SocketLink> sockets;
    // The files whose names are gone, ascending by row; the rest have theirs.
    std::vector<GoneName> goneNames;
    // The pipes, sockets and anonymous inodes that descriptors hold,
    // ascending by row, where the system says.
    std::vector<PathlessObject> pathless;
    // The network namespace of the program that took the snapshot; 0: not
    // known.
    std::uint64_t netns = 0;
    // The reader that took a live snapshot ("bpf", "proc"); empty for one
    // replayed or of a system with one reader. Images do not keep it.
    std::string reader;

    TextRef addText(const char* bytes, std::size_t length) {
        TextRef ref{std::uint32_t(text.size()), std::uint32_t(length)};
        text.append(bytes, length);
        return ref;
    }
    TextRef addText(const std::string& bytes) { return addText(bytes.data(), bytes.size()); }
    const char* bytesOf(TextRef ref) const { return text.data() + ref.start; }
    std::string textOf(TextRef ref) const {
        return ref.present() ? std::string(bytesOf(ref), ref.length) : std::string();
    }
    // The facts of the socket at file row; null where it has none.
    const SocketLink* socketOf(std::uint32_t row) const { return entryOfRow(sockets, row); }
    // The name gone of the file at row; null while it has its name.
    const GoneName* goneNameOf(std::uint32_t row) const { return entryOfRow(goneNames, row); }
    // What the object of the file at row is, where no path names it; null
    // for the rest.
    const PathlessObject* pathlessOf(std::uint32_t row) const { return entryOfRow(pathless, row); }
    // The user of the process at row; uid NONE where the model has none.
    ProcessUser userOf(std::uint32_t row) const {
        return users.size() == processes.size() ? users[row] : ProcessUser();
    }
};

}  // namespace vemo

#endif
