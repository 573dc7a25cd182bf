#include "file_question.h"

#include <algorithm>
#include <cstring>

#include "linux_lines.h"
#include "system_convention.h"

namespace vemo {

namespace {

bool isPath(const SnapshotModel& model, const ModelFile& file, const std::string& path) {
    return file.path.present() && file.path.length == path.size() &&
           std::memcmp(model.bytesOf(file.path), path.data(), path.size()) == 0;
}

// Whether the file's name, gone, was path: what a file held on a
// filesystem that lost its server reads as.
bool isPathGone(const SnapshotModel& model, std::uint32_t row, const std::string& path) {
    const GoneName* gone = model.goneNameOf(row);
    return gone && gone->nameLength == path.size() &&
           std::memcmp(model.bytesOf(model.files[row].path), path.data(), path.size()) == 0;
}

// Whether path is dir, or lies in it (one level down) or below it.
bool inTree(const char* path, std::size_t length, const std::string& dir, TreeDepth depth) {
    if (length < dir.size() || std::memcmp(path, dir.data(), dir.size()) != 0)
        return false;
    if (length == dir.size())
        return true;
    // The root's entries begin right after its slash.
    std::size_t rest = dir.size();
    if (dir != "/") {
        if (path[rest] != '/')
            return false;
        ++rest;
    }
    if (rest == length)
        return false;
    return depth == TreeDepth::Whole || std::memchr(path + rest, '/', length - rest) == nullptr;
}

bool portKind(PortProtocol protocol, std::uint32_t kind) {
    LinuxKind k = LinuxKind(kind);
    const bool tcp = k == LinuxKind::Tcp || k == LinuxKind::Tcp6;
    const bool udp = k == LinuxKind::Udp || k == LinuxKind::Udp6;
    if (protocol == PortProtocol::Tcp)
        return tcp;
    if (protocol == PortProtocol::Udp)
        return udp;
    return tcp || udp;
}

std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// Whether the row is the object a descriptor's link named: a pipe or
// socket of its inode, an anonymous inode of its class (and id, where both
// are known); a socket whose inode is not known, where the tables showed
// it.
bool stillTheObject(const SnapshotModel& model, std::uint32_t row, const DescriptorObject& asked) {
    const PathlessObject* held = model.pathlessOf(row);
    const PathlessObject& named = asked.object;
    if (!held || held->kind != named.kind)
        return false;
    switch (named.kind) {
    case PathlessKind::Pipe:
        return held->id == named.id;
    case PathlessKind::AnonInode:
        return held->anonClass == named.anonClass &&
               (!held->id || !named.id || held->id == named.id);
    case PathlessKind::Socket:
        break;
    }
    if (held->id && named.id)
        return held->id == named.id;
    const SocketLink* socket = model.socketOf(row);
    return socket && socket->ends.listed;
}

bool isPipe(const SnapshotModel& model, std::uint32_t row, std::uint64_t inode) {
    const PathlessObject* object = model.pathlessOf(row);
    return object && object->kind == PathlessKind::Pipe && object->id == inode;
}

// The row of the description the task holds by the descriptor, else the
// process; NONE where neither does, or where the row is not the object
// the descriptor's link named (the descriptor was closed and its number
// used again).
std::uint32_t descriptorRow(const SnapshotModel& model, const DescriptorObject& asked) {
    if (model.descriptors.size() != model.handles.size())
        return NONE;
    for (std::uint32_t pid : {asked.task, asked.pid}) {
        for (const ModelProcess& process : model.processes) {
            if (process.pid != pid || !process.hasList)
                continue;
            for (std::uint32_t i = process.listStart; i < process.listStart + process.listLength;
                 ++i) {
                if (model.descriptors[i] != asked.fd)
                    continue;
                std::uint32_t row = model.handles[i];
                return stillTheObject(model, row, asked) ? row : NONE;
            }
            return NONE;
        }
    }
    return NONE;
}

// A socket asked by its path or its descriptor comes with the other end of
// its connection, where that is a socket of this snapshot, as a pipe comes
// with both ends.
std::vector<std::uint32_t> withPeers(const SnapshotModel& model, std::vector<std::uint32_t> rows,
                                     const FileQuestion& question) {
    if (model.sockets.empty() || !(question.socketFile || question.descriptor.present))
        return rows;
    std::vector<bool> asked(model.files.size(), false);
    std::vector<std::uint64_t> peers;
    for (std::uint32_t row : rows) {
        asked[row] = true;
        const SocketLink* socket = model.socketOf(row);
        if (socket && socket->peer)
            peers.push_back(socket->peer);
    }
    if (peers.empty())
        return rows;
    for (const SocketLink& socket : model.sockets)
        if (!asked[socket.row] && socket.inode &&
            std::find(peers.begin(), peers.end(), socket.inode) != peers.end())
            rows.push_back(socket.row);
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace

PortOperand readPortOperand(const std::string& argument, PortProtocol* protocol,
                            std::uint16_t* port) {
    std::size_t begin = 0, end = 0;
    PortProtocol asked = PortProtocol::Any;
    if (argument.size() > 1 && argument[0] == ':' &&
        argument.find('/') == std::string::npos) {
        begin = 1;
        end = argument.size();
    } else {
        std::size_t slash = argument.find('/');
        if (slash == std::string::npos || slash == 0 ||
            argument.find('/', slash + 1) != std::string::npos)
            return PortOperand::NotAPort;
        std::string name = lowerCase(argument.substr(slash + 1));
        if (name != "tcp" && name != "udp")
            return PortOperand::NotAPort;
        asked = name == "tcp" ? PortProtocol::Tcp : PortProtocol::Udp;
        end = slash;
    }
    if (end - begin > 5)
        return PortOperand::BadPort;
    std::uint32_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (argument[i] < '0' || argument[i] > '9')
            return PortOperand::BadPort;
        value = value * 10 + std::uint32_t(argument[i] - '0');
    }
    if (value > 65535)
        return PortOperand::BadPort;
    *protocol = asked;
    *port = std::uint16_t(value);
    return PortOperand::Port;
}

std::vector<std::uint32_t> matchingFiles(const SnapshotModel& model, const FileQuestion& question,
                                         bool sameSystem) {
    std::vector<std::uint32_t> rows;
    const std::uint32_t n = std::uint32_t(model.files.size());
    const SystemConvention& convention = conventionOf(model);
    if (convention.byPathOnly()) {
        if (question.asksPort() || question.inet.present || question.tree != TreeDepth::None)
            return rows;
        for (std::uint32_t row = 0; row < n; ++row) {
            const ModelFile& file = model.files[row];
            if (file.path.present() &&
                convention.samePath(model.bytesOf(file.path), file.path.length, question.argument))
                rows.push_back(row);
        }
        return rows;
    }
    if (question.tree != TreeDepth::None) {
        for (std::uint32_t row = 0; row < n; ++row) {
            const ModelFile& file = model.files[row];
            if (file.path.present() && inTree(model.bytesOf(file.path), file.path.length,
                                              question.path, question.tree))
                rows.push_back(row);
        }
        return rows;
    }
    if (question.asksPort() || question.inet.present) {
        const InetQuestion& inet = question.inet;
        const PortProtocol protocol = inet.present ? inet.protocol : question.protocol;
        const bool hasPort = inet.present ? inet.hasPort : true;
        const std::uint16_t port = inet.present ? inet.port : question.port;
        for (std::uint32_t row = 0; row < n; ++row) {
            const ModelFile& file = model.files[row];
            const SocketLink* socket =
                portKind(protocol, file.kind) ? model.socketOf(row) : nullptr;
            if (!socket || socket->ends.local.family == 0)
                continue;
            const SocketAddress& local = socket->ends.local;
            const SocketAddress& remote = socket->ends.remote;
            const LinuxKind kind = LinuxKind(file.kind);
            const bool six = kind == LinuxKind::Tcp6 || kind == LinuxKind::Udp6;
            if (inet.version && (inet.version == 6) != six)
                continue;
            if (hasPort && local.port != port && !(remote.family && remote.port == port))
                continue;
            bool atHost = inet.host.empty();
            for (const SocketAddress& address : inet.addresses)
                atHost = atHost || atAddress(local, address) ||
                         (remote.family && atAddress(remote, address));
            if (!atHost)
                continue;
            // Of one protocol's -s, a socket is in a state one keeps (where
            // any keeps) and in none one leaves out.
            bool keeping = false, kept = false, leftOut = false;
            const bool tcp = kind == LinuxKind::Tcp || kind == LinuxKind::Tcp6;
            for (const StateFilter& states : question.states) {
                if ((states.protocol == PortProtocol::Tcp) != tcp)
                    continue;
                if (states.exclude) {
                    leftOut = leftOut || !states.keeps(socket->ends.state);
                } else {
                    keeping = true;
                    kept = kept || states.keeps(socket->ends.state);
                }
            }
            if (!leftOut && (!keeping || kept))
                rows.push_back(row);
        }
        return rows;
    }
    // The descriptor's object: its row, and for a pipe the other end's too.
    std::uint32_t held = NONE;
    bool pipe = false;
    if (sameSystem && question.descriptor.present) {
        held = descriptorRow(model, question.descriptor);
        pipe = held != NONE && question.descriptor.object.kind == PathlessKind::Pipe;
    }
    const bool boundPath = !sameSystem || question.socketFile;
    const bool identities = model.identities.size() == model.files.size();
    // The device and inode of an object without a path name no other row
    // (anonymous inodes share one, which mappings of such objects have too).
    const FileIdentity asked = question.descriptor.present ? FileIdentity() : question.identity;
    if (question.filesystem) {
        const FileIdentity& filesystem = question.identity;
        for (std::uint32_t row = 0; identities && filesystem.known && row < n; ++row)
            if (model.identities[row].known && model.identities[row].device == filesystem.device)
                rows.push_back(row);
        return rows;
    }
    for (std::uint32_t row = 0; row < n; ++row) {
        const ModelFile& file = model.files[row];
        FileIdentity identity = identities ? model.identities[row] : FileIdentity();
        bool bothKnown = asked.known && identity.known;
        bool same = bothKnown && identity.device == asked.device && identity.inode == asked.inode;
        const SocketLink* socket = boundPath && LinuxKind(file.kind) == LinuxKind::Unix
                                       ? model.socketOf(row)
                                       : nullptr;
        bool bound = socket && socket->path.present() &&
                     (model.textOf(socket->path) == question.path ||
                      model.textOf(socket->path) == question.unresolvedPath);
        bool object = row == held || (pipe && isPipe(model, row, question.descriptor.object.id));
        // A file asked here that could not be examined (its filesystem
        // gone) is also the one its holders hold under its name gone.
        bool gone = sameSystem && !asked.known && !question.descriptor.present &&
                    isPathGone(model, row, question.path);
        if (same || bound || object || gone ||
            ((!sameSystem || !bothKnown) && isPath(model, file, question.path)))
            rows.push_back(row);
    }
    return withPeers(model, rows, question);
}

std::vector<std::uint32_t> deletedFiles(const SnapshotModel& model) {
    std::vector<std::uint32_t> rows;
    for (const GoneName& gone : model.goneNames)
        rows.push_back(gone.row);
    return rows;
}

}  // namespace vemo
