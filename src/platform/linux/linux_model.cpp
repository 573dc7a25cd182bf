#include "linux_model.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace vemo {
namespace linuxhost {

namespace {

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

}  // namespace

LinuxKind kindOf(const DescriptorFacts& descriptor) {
    switch (linkKind(descriptor.link)) {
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
    if (flags & O_APPEND)
        access |= ACCESS_APPEND;
    if (flags & O_CLOEXEC)
        access |= ACCESS_CLOSE_ON_EXEC;
    return access;
}

void fillModel(const SystemFacts& system, const DescriptionGrouping& grouping,
               SnapshotModel* model) {
    const std::vector<ProcessFacts>& processes = system.processes;
    const std::vector<Description>& descriptions = grouping.descriptions;

    // Descriptors by flat index: a process's first, then its own index.
    std::vector<std::size_t> first;
    first.reserve(processes.size() + 1);
    std::size_t descriptors = 0;
    std::size_t textSize = 0;
    for (const ProcessFacts& p : processes) {
        first.push_back(descriptors);
        descriptors += p.descriptors.size();
        textSize += p.program.size() + p.command.size();
    }
    for (const MappedFile& mapped : system.mapped)
        textSize += mapped.path.size();
    for (const auto& user : system.users)
        textSize += user.second.name.size();
    first.push_back(descriptors);
    std::vector<std::uint32_t> descriptionOf(descriptors, NONE);
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        const std::vector<DescriptorRef>& holders = descriptions[i].holders;
        for (const DescriptorRef& r : holders)
            descriptionOf[first[r.process] + r.descriptor] = std::uint32_t(i);
        if (!holders.empty())
            textSize += processes[holders.front().process]
                            .descriptors[holders.front().descriptor]
                            .link.size();
    }

    model->convention = Convention::Linux;
    model->processes.clear();
    model->files.clear();
    model->handles.clear();
    model->text.clear();
    model->identities.clear();
    model->descriptors.clear();
    model->users.clear();
    model->processes.reserve(processes.size());
    model->users.reserve(processes.size());
    model->files.reserve(descriptions.size() + system.mapped.size());
    model->identities.reserve(descriptions.size() + system.mapped.size());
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

    // A description's row is made where its first holder is met.
    std::vector<std::uint32_t> rowOf(descriptions.size(), NONE);
    for (std::size_t p = 0; p < processes.size(); ++p) {
        const ProcessFacts& facts = processes[p];
        ModelProcess process;
        process.pid = std::uint32_t(facts.pid);
        process.ppid = std::uint32_t(facts.ppid);
        process.handleCount = std::uint32_t(facts.descriptors.size());
        if (facts.programKnown)
            process.programPath = model->addText(facts.program);
        process.command = model->addText(facts.command);
        model->users.push_back(userOf(facts.uid));
        process.hasList = facts.descriptorsReadable;
        process.listStart = std::uint32_t(model->handles.size());
        for (std::size_t d = 0; d < facts.descriptors.size(); ++d) {
            std::uint32_t description = descriptionOf[first[p] + d];
            if (description == NONE)
                continue;
            std::uint32_t& row = rowOf[description];
            if (row == NONE) {
                const DescriptorFacts& holder = facts.descriptors[d];
                row = std::uint32_t(model->files.size());
                ModelFile file;
                file.number = row + 1;
                file.kind = std::uint16_t(kindOf(holder));
                file.access = std::uint16_t(accessOf(holder.flags));
                file.size = holder.object.known ? holder.object.size : 0;
                auto socket = system.sockets.find(socketInode(holder.link));
                if (socket != system.sockets.end()) {
                    file.kind = std::uint16_t(socket->second.kind);
                    file.path = model->addText(socket->second.name);
                } else {
                    file.path = model->addText(holder.link);
                }
                model->files.push_back(file);
                FileIdentity identity;
                identity.known = holder.object.known;
                if (identity.known) {
                    identity.device = holder.object.device;
                    identity.inode = holder.object.inode;
                }
                model->identities.push_back(identity);
            }
            model->handles.push_back(row);
            model->descriptors.push_back(std::uint32_t(facts.descriptors[d].fd));
        }
        process.listLength = std::uint32_t(model->handles.size() - process.listStart);
        model->processes.push_back(process);
    }

    // Mapped files no descriptor holds: in no list, with no number.
    for (const MappedFile& mapped : system.mapped) {
        ModelFile file;
        file.number = NONE;
        file.kind = std::uint16_t(kindOf(mapped));
        file.access = std::uint16_t(mapped.access);
        file.size = mapped.object.known ? mapped.object.size : 0;
        file.path = model->addText(mapped.path);
        model->files.push_back(file);
        FileIdentity identity;
        identity.known = true;
        identity.device = mapped.device;
        identity.inode = mapped.inode;
        model->identities.push_back(identity);
    }
}

}  // namespace linuxhost
}  // namespace vemo
