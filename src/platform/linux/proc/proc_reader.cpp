#include "proc_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "kernel_order.h"
#include "proc_files.h"
#include "system_reader.h"
#include "worker_threads.h"

namespace vemo {
namespace linuxhost {

namespace {

// A thread is started only for this many objects to examine.
const std::size_t OBJECTS_PER_THREAD = 256;

// The "flags:", "pos:", "mnt_id:", "ino:" (the last two from Linux 5.14
// on) and "eventfd-id:" lines of a descriptor's fdinfo.
bool parseFdinfo(const char* text, std::size_t length, DescriptorFacts* d) {
    bool haveFlags = false, haveMount = false, haveInode = false;
    d->position = 0;
    std::size_t at = 0;
    while (at < length) {
        const void* newline = std::memchr(text + at, '\n', length - at);
        std::size_t end = newline ? std::size_t(static_cast<const char*>(newline) - text) : length;
        const char* line = text + at;
        if (std::strncmp(line, "flags:", 6) == 0) {
            d->flags = unsigned(std::strtoul(line + 6, nullptr, 8));
            haveFlags = true;
        } else if (std::strncmp(line, "pos:", 4) == 0) {
            d->position = std::strtoull(line + 4, nullptr, 10);
        } else if (std::strncmp(line, "mnt_id:", 7) == 0) {
            d->mountId = std::uint32_t(std::strtoul(line + 7, nullptr, 10));
            haveMount = true;
        } else if (std::strncmp(line, "ino:", 4) == 0) {
            d->fdinfo.inodeNumber = std::strtoull(line + 4, nullptr, 10);
            haveInode = true;
        } else if (std::strncmp(line, "eventfd-id:", 11) == 0) {
            d->fdinfo.objectId = std::strtoull(line + 11, nullptr, 10);
            d->hasObjectId = true;
        }
        at = end + 1;
    }
    d->objectNamed = haveMount && haveInode;
    return haveFlags;
}

typedef DescriptorTables::Listing Listing;

Listing readDescriptors(int taskDir, DescriptorList* descriptors) {
    Dir fdDir(openDirAt(taskDir, "fd"));
    if (!fdDir.get())
        return errno == ENOENT || errno == ESRCH ? Listing::Vanished : Listing::Denied;
    Fd fdinfoDir(openAt(taskDir, "fdinfo", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fdinfoDir.get() < 0)
        return errno == ENOENT || errno == ESRCH ? Listing::Vanished : Listing::Denied;
    char info[4096];
    std::size_t infoLength = 0;
    std::string link;
    while (dirent* entry = readdir(fdDir.get())) {
        long fd = numericName(entry->d_name);
        if (fd < 0)
            continue;
        DescriptorFacts d;
        d.fd = int(fd);
        if (!readLinkAt(dirfd(fdDir.get()), entry->d_name, &link)) {
            // A descriptor closed while it is read was not open at the end;
            // any other descriptor is listed, with what stopped its path.
            if (errno == ENOENT)
                continue;
            link = errno == ENAMETOOLONG ? PATH_TOO_LONG : PATH_UNREADABLE;
        }
        if (!readHead(fdinfoDir.get(), entry->d_name, info, sizeof info, &infoLength) ||
            !parseFdinfo(info, infoLength, &d))
            continue;
        // Pipes, sockets and anonymous inodes are told apart by their
        // link text and say their kind in it: nothing to examine.
        if (objectInLink(link))
            d.objectNamed = false;
        else if (!d.objectNamed)
            d.object = statAt(dirfd(fdDir.get()), entry->d_name);
        descriptors->add(d, link);
    }
    descriptors->sortByFd();
    return Listing::Read;
}

// Most descriptors of a busy system were inherited: one examination of each
// object (by mount, inode and path) serves all its descriptors, through the
// first of them still open.
void examineNamedObjects(int procDir, SystemFacts* system) {
    std::vector<DescriptorFacts*> named;
    std::vector<std::string_view> linkOf;
    std::vector<long> taskOf;
    for (ProcessFacts& p : system->processes) {
        for (DescriptorFacts& d : p.descriptors) {
            if (d.objectNamed) {
                named.push_back(&d);
                linkOf.push_back(p.descriptors.linkOf(d));
                taskOf.push_back(p.task);
            }
        }
    }
    std::vector<std::size_t> order(named.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto key = [&named, &linkOf](std::size_t i) {
        return std::tie(named[i]->mountId, named[i]->fdinfo.inodeNumber, linkOf[i]);
    };
    std::sort(order.begin(), order.end(),
              [&key](std::size_t a, std::size_t b) { return key(a) < key(b); });
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i == 0 || key(order[i - 1]) != key(order[i]))
            starts.push_back(i);
    }
    starts.push_back(order.size());

    std::atomic<std::size_t> next(0);
    auto work = [&]() {
        for (std::size_t k = next++; k + 1 < starts.size(); k = next++) {
            ObjectStat object;
            for (std::size_t i = starts[k]; i < starts[k + 1] && !object.known; ++i) {
                // A thread's directory shows its own table, also where
                // proc does not list it.
                std::string path = std::to_string(taskOf[order[i]]) + "/fd/" +
                                   std::to_string(named[order[i]]->fd);
                object = statAt(procDir, path.c_str());
            }
            for (std::size_t i = starts[k]; i < starts[k + 1]; ++i)
                named[order[i]]->object = object;
        }
    };
    runOnThreads(work, std::min<std::size_t>(usefulThreads(),
                                             starts.size() / OBJECTS_PER_THREAD + 1));
}


// Descriptors from each task's fd and fdinfo directories; the kernel tells
// which threads have tables of their own.
class FdDirectories : public DescriptorTables {
public:
    explicit FdDirectories(TableOrder& tables) : tables_(tables) {}

    bool prepare(const QuestionScope&, std::string*) override { return true; }

    Listing read(int procDir, const std::string& taskPath, long,
                 DescriptorList* descriptors) override {
        Fd taskDir(openAt(procDir, taskPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (taskDir.get() < 0)
            return errno == ENOENT || errno == ESRCH ? Listing::Vanished : Listing::Denied;
        return readDescriptors(taskDir.get(), descriptors);
    }

    std::vector<long> ownTables(long pid, long task, const std::vector<long>& threads) override {
        std::vector<long> own;
        for (long tid : threads) {
            if (tid == pid || tid == task)
                continue;
            Comparison table = tables_.compare(task, tid);
            if (table != Comparison::Before && table != Comparison::After)
                continue;
            bool seen = false;
            for (long other : own)
                seen = seen || tables_.compare(other, tid) == Comparison::Same;
            if (!seen)
                own.push_back(tid);
        }
        return own;
    }

    void finish(int procDir, SystemFacts* system) override { examineNamedObjects(procDir, system); }

private:
    TableOrder& tables_;
};

}  // namespace

bool readSystem(const std::string& procRoot, SystemFacts* system, TableOrder* tables,
                const QuestionScope& scope) {
    KernelTableOrder kernelTables;
    FdDirectories directories(tables ? *tables : kernelTables);
    std::string error;
    return readSystem(procRoot, system, directories, &error, scope);
}

bool readProcesses(const std::string& procRoot, SystemFacts* system, const QuestionScope& scope) {
    KernelTableOrder kernelTables;
    FdDirectories directories(kernelTables);
    std::string error;
    return readProcesses(procRoot, system, directories, &error, scope);
}

}  // namespace linuxhost
}  // namespace vemo
