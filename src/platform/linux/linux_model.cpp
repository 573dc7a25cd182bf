#include "linux_model.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gone_names.h"
#include "pathless_objects.h"

namespace vemo {
namespace linuxhost {

namespace {

// The type bits of a mode hold one type, so the order of the tests does not matter. A mode without
// type bits, such as the 0 of a failed stat, gives Unknown.
LinuxKind kindOfMode(unsigned mode) {
    if (S_ISREG(mode))
        return LinuxKind::Regular;
    if (S_ISDIR(mode))
        return LinuxKind::Directory;
    if (S_ISCHR(mode))
        return LinuxKind::CharDevice;
    if (S_ISBLK(mode))
        return LinuxKind::BlockDevice;
    if (S_ISFIFO(mode))
        return LinuxKind::Fifo;
    if (S_ISSOCK(mode))
        return LinuxKind::Socket;
    if (S_ISLNK(mode))
        return LinuxKind::Link;
    return LinuxKind::Unknown;
}

// Adds a file row with what is known of its object: the file, its
// identity and its description's position stay row for row.
void addFileRow(SnapshotModel* model, const ModelFile& file, const FileIdentity& identity,
                std::uint64_t position) {
    model->files.push_back(file);
    model->identities.push_back(identity);
    model->positions.push_back(position);
}

struct IdHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& id) const {
        // Multiplying spreads the device over the high bits before the inode is mixed in. A plain
        // xor would give (1, 2) and (2, 1) the same hash, 3. The product may wrap, which is
        // defined for unsigned values.
        return std::hash<std::uint64_t>()(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
    }
};

// Each object's row, for the holdings besides descriptors: the first
// description of it, else its row as a mapped file, else a row of its own
// made when first held.
class ObjectRows {
public:
    // The first row of each object the processes hold besides descriptors,
    // among the rows of model so far (descriptions, then mapped files):
    // those alone, as a snapshot may have millions of rows.
    ObjectRows(const SystemFacts& system, SnapshotModel* model) : model_(model) {
        auto want = [&](bool known, const ObjectStat& object) {
            if (known && object.known)
                rows_.emplace(Key(object.device, object.inode), NONE);
        };
        for (const ProcessFacts& facts : system.processes) {
            want(facts.cwd.known, facts.cwd.object);
            want(facts.root.known, facts.root.object);
            want(facts.programKnown, facts.programObject);
            for (const ObjectId& id : facts.mappedIds)
                rows_.emplace(Key(id.device, id.inode), NONE);
        }
        for (std::uint32_t row = 0; row < model->identities.size(); ++row) {
            const FileIdentity& id = model->identities[row];
            if (!id.known)
                continue;
            auto wanted = rows_.find(Key(id.device, id.inode));
            if (wanted != rows_.end() && wanted->second == NONE)
                wanted->second = row;
        }
    }

    std::uint32_t find(std::uint64_t device, std::uint64_t inode) const {
        auto found = rows_.find(Key(device, inode));
        return found == rows_.end() ? NONE : found->second;
    }

    std::uint32_t held(const std::string& path, const ObjectStat& object, std::uint32_t access) {
        std::uint32_t row = find(object.device, object.inode);
        if (row != NONE)
            return row;
        row = std::uint32_t(model_->files.size());
        ModelFile file;
        file.number = NOT_OPEN;
        file.kind = std::uint16_t(kindOfMode(object.mode));
        file.access = std::uint16_t(access);
        file.size = object.size;
        file.path = model_->addText(path);
        addFileRow(model_, file, FileIdentity{object.device, object.inode, true}, 0);
        rows_[Key(object.device, object.inode)] = row;
        return row;
    }

private:
    typedef std::pair<std::uint64_t, std::uint64_t> Key;
    SnapshotModel* model_;
    std::unordered_map<Key, std::uint32_t, IdHash> rows_;
};

// The current and root directories, the program and the mapped files of
// every process, each held once; the program's own mappings are its txt.
void addHoldings(const SystemFacts& system, SnapshotModel* model) {
    ObjectRows rows(system, model);
    model->holdings.clear();
    std::vector<std::uint32_t> mappedBy;  // by row: the process last met mapping it
    for (std::uint32_t p = 0; p < system.processes.size(); ++p) {
        const ProcessFacts& facts = system.processes[p];
        auto add = [&](std::uint32_t row, HoldingKind kind) {
            if (row != NONE)
                model->holdings.push_back(ModelHolding{p, row, kind});
        };
        if (facts.cwd.known && facts.cwd.object.known)
            add(rows.held(facts.cwd.path, facts.cwd.object, 0), HoldingKind::Cwd);
        if (facts.root.known && facts.root.object.known)
            add(rows.held(facts.root.path, facts.root.object, 0), HoldingKind::Rtd);
        std::uint32_t program = NONE;
        if (facts.programKnown && facts.programObject.known) {
            program = rows.held(facts.program, facts.programObject, ACCESS_READ);
            add(program, HoldingKind::Txt);
        }
        for (const ObjectId& id : facts.mappedIds) {
            std::uint32_t row = rows.find(id.device, id.inode);
            if (row == NONE || row == program)
                continue;
            // Two mapped identities may have been examined as one object.
            if (mappedBy.size() <= row)
                mappedBy.resize(model->files.size(), NONE);
            if (mappedBy[row] == p)
                continue;
            mappedBy[row] = p;
            add(row, HoldingKind::Mem);
        }
    }
}

}  // namespace

LinuxKind kindOf(const DescriptorFacts& descriptor) {
    switch (descriptor.linkKind) {
    case LinkKind::Pipe: return LinuxKind::Fifo;
    case LinkKind::Socket: return LinuxKind::Socket;
    case LinkKind::AnonInode: return LinuxKind::AnonInode;
    case LinkKind::Path:
    case LinkKind::Other: break;
    }
    return descriptor.object.known ? kindOfMode(descriptor.object.mode) : LinuxKind::Unknown;
}

LinuxKind kindOf(const MappedFile& file) {
    // What maps names is a file, whether or not it could be examined.
    return file.object.known ? kindOfMode(file.object.mode) : LinuxKind::Regular;
}

std::uint32_t accessOf(unsigned flags) {
    std::uint32_t access = 0;
    // A path-only descriptor shows read access in its flags but can do
    // neither; access mode 3 neither reads nor writes either.
    if (!(flags & O_PATH)) {
        switch (flags & O_ACCMODE) {
        case O_RDONLY: access |= ACCESS_READ; break;
        case O_WRONLY: access |= ACCESS_WRITE; break;
        case O_RDWR: access |= ACCESS_READ | ACCESS_WRITE; break;
        default: break;
        }
    }
    // These two flags are tested apart from the access mode, so a path-only descriptor can still
    // show close-on-exec. O_WRONLY | O_APPEND gives ACCESS_WRITE and ACCESS_APPEND.
    if (flags & O_APPEND)
        access |= ACCESS_APPEND;
    if (flags & O_CLOEXEC)
        access |= ACCESS_CLOSE_ON_EXEC;
    return access;
}

void fillModel(SystemFacts system, DescriptionGrouping grouping, SnapshotModel* model) {
    std::vector<ProcessFacts>& processes = system.processes;
    // Numbered in order of first holder, which is the order the loop below
    // meets them in: a description's number is its row.
    const std::vector<std::uint32_t>& descriptionOf = grouping.descriptionOf;
    const std::size_t descriptionCount = grouping.descriptions;

    // The text of each description's first holder, and of each process.
    std::size_t descriptors = 0;
    std::size_t textSize = 0;
    std::uint32_t next = 0;
    for (const ProcessFacts& p : processes) {
        textSize += p.program.size() + p.command.size();
        for (const DescriptorFacts& d : p.descriptors) {
            if (descriptionOf[descriptors++] == next) {
                ++next;
                textSize += d.linkLength;
            }
        }
    }
    for (const MappedFile& mapped : system.mapped)
        textSize += mapped.path.size();
    for (const auto& user : system.users)
        textSize += user.second.name.size();

    model->convention = Convention::Linux;
    model->processes.clear();
    model->files.clear();
    model->handles.clear();
    model->text.clear();
    model->identities.clear();
    model->descriptors.clear();
    model->positions.clear();
    model->users.clear();
    model->startTimes.clear();
    model->sockets.clear();
    model->pathless.clear();
    model->host = TextRef();
    model->bootId = TextRef();
    model->processes.reserve(processes.size());
    model->users.reserve(processes.size());
    // A row of its own for at most each process's cwd, root and program.
    const std::size_t rows = descriptionCount + system.mapped.size() + 3 * processes.size();
    model->files.reserve(rows);
    model->identities.reserve(rows);
    model->positions.reserve(rows);
    model->handles.reserve(descriptors);
    model->descriptors.reserve(descriptors);
    model->text.reserve(textSize);

    // Each user's name is kept once, where its first process is met.
    std::unordered_map<std::uint32_t, TextRef> nameOf;
    auto userOf = [&](std::uint32_t uid) {
        ProcessUser user;
        user.uid = uid;
        if (uid == NONE)
            return user;
        auto kept = nameOf.find(uid);
        if (kept == nameOf.end()) {
            TextRef name;
            auto found = system.users.find(uid);
            if (found != system.users.end() && found->second.known)
                name = model->addText(found->second.name);
            kept = nameOf.emplace(uid, name).first;
        }
        user.name = kept->second;
        return user;
    };

    std::size_t flat = 0;
    for (std::size_t p = 0; p < processes.size(); ++p) {
        const ProcessFacts& facts = processes[p];
        ModelProcess process;
        process.pid = std::uint32_t(facts.pid);
        process.ppid = std::uint32_t(facts.ppid);
        process.handleCount = std::uint32_t(facts.descriptors.size() + facts.descriptors.leftOut());
        if (facts.programKnown)
            process.programPath = model->addText(facts.program);
        process.command = model->addText(facts.command);
        model->users.push_back(userOf(facts.uid));
        model->startTimes.push_back(facts.startTime);
        process.hasList = facts.descriptorsReadable;
        process.listStart = std::uint32_t(model->handles.size());
        for (std::size_t d = 0; d < facts.descriptors.size(); ++d) {
            // A description's row is made where its first holder is met.
            const std::uint32_t row = descriptionOf[flat++];
            if (row == model->files.size()) {
                const DescriptorFacts& holder = facts.descriptors[d];
                ModelFile file;
                file.number = row + 1;
                file.kind = std::uint16_t(kindOf(holder));
                file.access = std::uint16_t(accessOf(holder.flags));
                // Pipes, sockets and anonymous inodes are never examined:
                // their size is 0 as /proc gives it.
                file.size = holder.object.known              ? holder.object.size
                            : objectInLink(holder.linkKind) ? 0
                                                            : SIZE_UNKNOWN;
                const std::string_view link = facts.descriptors.linkOf(holder);
                PathlessObject pathless;
                if (objectInLink(holder.linkKind) && readPathlessLink(link, &pathless)) {
                    pathless.row = row;
                    if (holder.hasObjectId)
                        pathless.id = holder.fdinfo.objectId;
                    model->pathless.push_back(pathless);
                }
                auto socket = system.sockets.find(socketInode(link));
                if (socket != system.sockets.end()) {
                    file.kind = std::uint16_t(socket->second.kind);
                    file.path = model->addText(socket->second.name);
                    SocketLink link;
                    link.row = row;
                    link.inode = socket->first;
                    link.netns = socket->second.netns;
                    link.peer = socket->second.peer;
                    link.ends = socket->second.ends;
                    if (!socket->second.boundPath.empty())
                        link.path = model->addText(socket->second.boundPath);
                    model->sockets.push_back(link);
                } else {
                    file.path = model->addText(link.data(), link.size());
                }
                FileIdentity identity;
                if (holder.object.known)
                    identity = FileIdentity{holder.object.device, holder.object.inode, true};
                addFileRow(model, file, identity, holder.position);
            }
            model->handles.push_back(row);
            model->descriptors.push_back(std::uint32_t(facts.descriptors[d].fd));
        }
        process.listLength = std::uint32_t(model->handles.size() - process.listStart);
        model->processes.push_back(process);
        // Each process's descriptors let go of once in the model, so that
        // the two are not both whole at once.
        DescriptorList().swap(processes[p].descriptors);
    }
    std::vector<std::uint32_t>().swap(grouping.descriptionOf);

    // Mapped files no descriptor holds: in no list, with no number.
    for (const MappedFile& mapped : system.mapped) {
        ModelFile file;
        file.number = NONE;
        file.kind = std::uint16_t(kindOf(mapped));
        file.access = std::uint16_t(mapped.access);
        file.size = mapped.object.known ? mapped.object.size : SIZE_UNKNOWN;
        file.path = model->addText(mapped.path);
        addFileRow(model, file, FileIdentity{mapped.device, mapped.inode, true}, 0);
    }
    addHoldings(system, model);
    model->netns = system.netns;
    noteGoneNames(model);

}

}  // namespace linuxhost
}  // namespace vemo
