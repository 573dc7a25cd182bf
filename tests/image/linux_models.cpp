#include "linux_models.h"

#include <utility>

#include "linux/gone_names.h"
#include "socket_text.h"

namespace fixture {

using vemo::LinuxKind;
using vemo::SnapshotModel;

vemo::SnapshotModel linuxModel(const std::vector<ModelProcessSpec>& processes,
                               const std::vector<ModelFileSpec>& files) {
    SnapshotModel model;
    model.convention = vemo::Convention::Linux;
    for (const ModelProcessSpec& entry : processes) {
        vemo::ModelProcess process;
        process.pid = entry.pid;
        process.ppid = entry.ppid;
        process.handleCount = entry.handleCount;
        if (entry.program)
            process.programPath = model.addText(*entry.program);
        process.command = model.addText(entry.command);
        if (entry.list) {
            process.hasList = true;
            process.listStart = std::uint32_t(model.handles.size());
            process.listLength = std::uint32_t(entry.list->size());
            model.handles.insert(model.handles.end(), entry.list->begin(), entry.list->end());
        }
        model.processes.push_back(process);
    }
    for (const ModelFileSpec& entry : files) {
        vemo::ModelFile file;
        file.number = entry.number;
        file.kind = std::uint16_t(entry.kind);
        file.access = std::uint16_t(entry.access);
        file.size = entry.size;
        file.path = model.addText(entry.path);
        model.files.push_back(file);
    }
    vemo::noteGoneNames(&model);
    return model;
}

namespace {

// Compares positions, not characters. That is enough only because sameModel has already found the
// two texts equal; the same strings laid out in another order count as different.
bool sameText(vemo::TextRef a, vemo::TextRef b) { return a.start == b.start && a.length == b.length; }

}  // namespace

bool sameModel(const SnapshotModel& a, const SnapshotModel& b) {
    if (a.convention != b.convention || a.processes.size() != b.processes.size() ||
        a.files.size() != b.files.size() || a.handles != b.handles || a.text != b.text ||
        a.identities.size() != b.identities.size() || a.descriptors != b.descriptors ||
        a.users.size() != b.users.size() || a.startTimes != b.startTimes ||
        !sameText(a.host, b.host) || !sameText(a.bootId, b.bootId) ||
        a.positions != b.positions || a.holdings.size() != b.holdings.size() ||
        a.sockets.size() != b.sockets.size() || a.netns != b.netns)
        return false;
    for (std::size_t i = 0; i < a.holdings.size(); ++i)
        if (a.holdings[i].process != b.holdings[i].process ||
            a.holdings[i].file != b.holdings[i].file || a.holdings[i].kind != b.holdings[i].kind)
            return false;
    for (std::size_t i = 0; i < a.sockets.size(); ++i)
        if (a.sockets[i].row != b.sockets[i].row || a.sockets[i].inode != b.sockets[i].inode ||
            a.sockets[i].netns != b.sockets[i].netns || a.sockets[i].peer != b.sockets[i].peer)
            return false;
    for (std::size_t i = 0; i < a.users.size(); ++i)
        if (a.users[i].uid != b.users[i].uid || !sameText(a.users[i].name, b.users[i].name))
            return false;
    for (std::size_t i = 0; i < a.identities.size(); ++i) {
        const vemo::FileIdentity& x = a.identities[i];
        const vemo::FileIdentity& y = b.identities[i];
        if (x.device != y.device || x.inode != y.inode || x.known != y.known)
            return false;
    }
    for (std::size_t i = 0; i < a.processes.size(); ++i) {
        const vemo::ModelProcess& p = a.processes[i];
        const vemo::ModelProcess& q = b.processes[i];
        if (p.pid != q.pid || p.ppid != q.ppid || p.handleCount != q.handleCount ||
            !sameText(p.programPath, q.programPath) || !sameText(p.command, q.command) ||
            p.hasList != q.hasList || p.listStart != q.listStart || p.listLength != q.listLength)
            return false;
    }
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        const vemo::ModelFile& f = a.files[i];
        const vemo::ModelFile& g = b.files[i];
        if (f.number != g.number || f.kind != g.kind || f.access != g.access || f.size != g.size ||
            !sameText(f.path, g.path))
            return false;
    }
    return true;
}

void describeModel(const SnapshotModel& model, std::ostream* os) {
    auto text = [](vemo::TextRef ref) {
        return "[" + std::to_string(ref.start) + "+" + std::to_string(ref.length) + "]";
    };
    *os << "convention " << int(model.convention) << ", text of " << model.text.size()
        << " bytes\n";
    for (const vemo::ModelProcess& p : model.processes)
        *os << "  process " << p.pid << " " << p.ppid << " #" << p.handleCount << " program "
            << text(p.programPath) << " command " << text(p.command)
            << (p.hasList ? " list " : " no list ") << p.listStart << "+" << p.listLength
            << "\n";
    for (const vemo::ModelFile& f : model.files)
        *os << "  file " << f.number << " kind " << f.kind << " access " << f.access << " size "
            << f.size << " path " << text(f.path) << "\n";
    for (const vemo::FileIdentity& id : model.identities)
        *os << "  identity " << id.device << ":" << id.inode << (id.known ? "" : " unknown")
            << "\n";
    for (const vemo::ProcessUser& user : model.users)
        *os << "  user " << user.uid << " name " << text(user.name) << "\n";
    *os << "  handles";
    for (std::uint32_t row : model.handles)
        *os << " " << row;
    *os << "\n  descriptors";
    for (std::uint32_t descriptor : model.descriptors)
        *os << " " << descriptor;
    *os << "\n  positions";
    for (std::uint64_t position : model.positions)
        *os << " " << position;
    *os << "\n";
    for (const vemo::ModelHolding& h : model.holdings)
        *os << "  holding " << h.process << " " << h.file << " kind " << int(h.kind) << "\n";
    for (const vemo::SocketLink& link : model.sockets)
        *os << "  socket row " << link.row << " inode " << link.inode << " netns " << link.netns
            << " peer " << link.peer << "\n";
    *os << "  netns " << model.netns << "\n";
}

SnapshotModel linuxFixture() {
    const std::uint32_t R = vemo::ACCESS_READ;
    const std::uint32_t W = vemo::ACCESS_WRITE;
    const std::uint32_t A = vemo::ACCESS_APPEND;
    const std::uint32_t C = vemo::ACCESS_CLOSE_ON_EXEC;
    // The numbers in each list are rows of the file table below, counted from 0, not the files'
    // own numbers: row 2 is the socket, whose number is 4. The count before the program may be
    // larger than the list, as with pid 70000, which has a count of 4 and three entries. The size
    // 5368709120 is 5 * 2^30 and does not fit in 32 bits.
    SnapshotModel model = linuxModel(
        {
            // The first entry of a description counts; /dev/null is inherited.
            {1, 0, 3, "/usr/lib/systemd/systemd", "systemd", std::vector<std::uint32_t>{0, 2, 0}},
            // Its program was deleted; a pid past 16 bits.
            {70000, 1, 4, "/opt/Tool/bin/tool (deleted)", "tool",
             std::vector<std::uint32_t>{1, 0, 3}},
            // Dots and capitals in the name; the log is its parent's.
            {70001, 70000, 6, "/home/ann/My Programs/edit.v2", "edit.v2",
             std::vector<std::uint32_t>{4, 5, 6, 7, 3}},
            // A kernel thread: no program, an empty list.
            {4242, 1, 0, std::nullopt, "kworker/0:1", std::vector<std::uint32_t>{}},
            // Descriptors that could not be read.
            {5000, 1, 7, "/usr/sbin/sshd", "sshd", std::nullopt},
            // A parent outside the snapshot.
            {6000, 4999, 1, "/usr/bin/tail", "tail", std::vector<std::uint32_t>{8}},
        },
        {
            {0, LinuxKind::CharDevice, R | W, 0, "/dev/null"},
            {3, LinuxKind::Regular, R | C, 5368709120u, "/srv/Backups/Disk Image.iso"},
            {4, LinuxKind::Unix, R | W | C, 0, "socket:[40213]"},
            {1, LinuxKind::Regular, W | A, 1234, "/var/log/tab\there.log"},
            {2, LinuxKind::Regular, R, 77, "/home/ann/new\nline.txt"},
            {5, LinuxKind::Directory, R | C, 4096, "/home/ann/back\\slash"},
            {6, LinuxKind::Regular, R, 3, "/home/ann/caf\xe9.txt"},
            {7, LinuxKind::Regular, R, 9, "/home/ann/caf\xc3\xa9.txt"},
            {8, LinuxKind::Tcp6, R | W, 0, "socket:[51234]"},
            // Held by no list: the program's own file is accounted for,
            // the others are listed at the end.
            {9, LinuxKind::Regular, R, 1048576, "/opt/Tool/bin/tool (deleted)"},
            {10, LinuxKind::Fifo, R, 0, "pipe:[777]"},
            {11, LinuxKind::AnonInode, R | W, 0, "anon_inode:[eventfd]"},
            {12, LinuxKind::Regular, W, 5, "/tmp/del\x7f" "ete"},
            {13, LinuxKind::Unknown, R, 0, "/mnt/gone/stale"},
        });
    const std::uint64_t DISK = 0x803;  // 8:3
    // One identity for each of the 14 file rows, in the same order; modelFitsImage refuses any
    // other number of them. A file added above needs its identity at the same place here.
    model.identities = {
        {5, 4, true},           {DISK, 5368709, true}, {8, 40213, true}, {DISK, 1234567, true},
        {DISK, 77, true},       {DISK, 4096, true},    {DISK, 6, true},  {DISK, 7, true},
        {8, 51234, true},       {DISK, 1048576, true}, {14, 777, true},  {15, 11, true},
        {DISK, 0xFFFFFFFFFFFFFFFF, true},
        // Could not be examined: whatever the numbers, they name nothing.
        {0, 0, false},
    };
    // The descriptor each list entry was found under: /dev/null twice in
    // the first list, the second time as 1.
    model.descriptors = {0, 4, 1, 3, 0, 1, 2, 5, 6, 7, 1, 8};
    // Each name once in the text; a user id past 31 bits without a name.
    const vemo::TextRef root = model.addText("root");
    // Names are added after all paths and commands, root before ann. Another order would move
    // their spans and so change the bytes of the committed image.
    const vemo::TextRef ann = model.addText("ann");
    // One user for each of the six processes, in their order. Equal names share one span, and the
    // last has an id but a default reference, meaning no name.
    model.users = {{0, root}, {1000, ann}, {1000, ann}, {0, root}, {0, root}, {4000000000u, {}}};
    return model;
}

SnapshotModel linuxFixtureWithHoldings() {
    using vemo::HoldingKind;
    SnapshotModel model = linuxFixture();
    const std::uint32_t R = vemo::ACCESS_READ;
    // Directories and a library no descriptor holds: rows of their own.
    const std::uint32_t home = std::uint32_t(model.files.size());
    const std::uint32_t root = home + 1;
    const std::uint32_t library = home + 2;
    for (const auto& added : {std::make_pair("/home/ann", vemo::LinuxKind::Directory),
                              std::make_pair("/", vemo::LinuxKind::Directory),
                              std::make_pair("/usr/lib/libc.so.6", vemo::LinuxKind::Regular)}) {
        vemo::ModelFile file;
        file.number = added.second == vemo::LinuxKind::Directory ? vemo::NOT_OPEN : vemo::NONE;
        file.kind = std::uint16_t(added.second);
        file.access = std::uint16_t(added.second == vemo::LinuxKind::Directory ? 0 : R);
        file.size = 4096;
        file.path = model.addText(added.first);
        model.files.push_back(file);
        model.identities.push_back({0x803, 100 + model.files.size(), true});
    }
    model.positions.assign(model.files.size(), 0);
    model.positions[1] = 5368709120u;  // at the end of the image
    model.positions[3] = 1234;
    model.positions[4] = 0xFFFFFFFFFFFFFFFF;
    // By process, then cwd, rtd, txt, mem; the tool's deleted program is
    // the file no list holds; two processes share their directories.
    model.holdings = {
        {0, root, HoldingKind::Cwd},     {0, root, HoldingKind::Rtd},
        {0, library, HoldingKind::Mem},  {1, home, HoldingKind::Cwd},
        {1, root, HoldingKind::Rtd},     {1, 9, HoldingKind::Txt},
        {1, library, HoldingKind::Mem},  {1, 1, HoldingKind::Mem},
        {2, 5, HoldingKind::Cwd},        {5, home, HoldingKind::Cwd},
    };
    // The unix socket with its peer here, the TCP one without; their ends
    // as a replay reads them from their text.
    auto link = [](std::uint32_t row, std::uint64_t inode, std::uint64_t peer) {
        vemo::SocketLink socket;
        socket.row = row;
        socket.inode = inode;
        socket.netns = 4026531840u;
        socket.peer = peer;
        return socket;
    };
    model.sockets = {link(2, 40213, 40214), link(8, 51234, 0)};
    vemo::readSocketsFromText(&model, true);
    model.netns = 4026531840u;
    return model;
}

std::vector<unsigned char> versionOneImage(std::vector<unsigned char> image) {
    if (image.size() < 48)
        return {};
    image[7] = '1';
    image.erase(image.begin() + 32, image.begin() + 48);
    return image;
}

}  // namespace fixture
