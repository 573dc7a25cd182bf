#include "proc_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "worker_threads.h"

namespace vemo {
namespace linuxhost {
namespace {

// Set in a process's flags for kernel threads, which run no program and hold
// no files.
const unsigned long PF_KTHREAD = 0x00200000;

// A thread is started only for this many processes, or objects to examine.
const std::size_t PROCESSES_PER_READER = 64;
const std::size_t OBJECTS_PER_THREAD = 256;

// A descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A directory stream that closes itself.
class Dir {
public:
    explicit Dir(DIR* dir) : dir_(dir) {}
    ~Dir() {
        if (dir_)
            closedir(dir_);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

DIR* openDirAt(int dirFd, const char* name) {
    int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DIR* dir = fdopendir(fd);
    if (!dir)
        close(fd);
    return dir;
}

// Reads a small file whole; false when it cannot be opened or read.
bool readSmallFile(int dirFd, const char* name, std::string* text) {
    Fd fd(openat(dirFd, name, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    char chunk[4096];
    text->clear();
    for (;;) {
        ssize_t n = read(fd.get(), chunk, sizeof chunk);
        if (n < 0)
            return false;
        text->append(chunk, std::size_t(n));
        // The proc files read here come whole in one read when they fit.
        if (std::size_t(n) < sizeof chunk)
            return true;
    }
}

// The start of a file in one read: enough for the first lines of a
// descriptor's fdinfo, which are the ones read.
bool readHead(int dirFd, const char* name, char* buffer, std::size_t size, std::size_t* length) {
    Fd fd(openat(dirFd, name, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    ssize_t n = read(fd.get(), buffer, size - 1);
    if (n < 0)
        return false;
    buffer[n] = 0;
    *length = std::size_t(n);
    return true;
}

bool readLinkAt(int dirFd, const char* name, std::string* link) {
    char first[512];
    ssize_t n = readlinkat(dirFd, name, first, sizeof first);
    if (n < 0)
        return false;
    if (std::size_t(n) < sizeof first) {
        link->assign(first, std::size_t(n));
        return true;
    }
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlinkat(dirFd, name, buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (std::size_t(n) < buffer.size()) {
            link->assign(buffer.data(), std::size_t(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

ObjectStat statAt(int dirFd, const char* name) {
    ObjectStat object;
    struct stat st;
    if (fstatat(dirFd, name, &st, 0) != 0)
        return object;
    object.known = true;
    object.device = std::uint64_t(st.st_dev);
    object.inode = std::uint64_t(st.st_ino);
    object.size = st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
    object.mode = unsigned(st.st_mode);
    return object;
}

// A numeric directory entry name, or -1.
long numericName(const char* name) {
    if (*name < '0' || *name > '9')
        return -1;
    char* end = nullptr;
    long value = std::strtol(name, &end, 10);
    return *end ? -1 : value;
}

// The command name of a stat line, and the fields behind it: fields[0] is
// the state. The name may itself hold spaces and parentheses; it is the
// same task name, unescaped, that comm gives, which saves reading comm.
bool statFields(const std::string& text, std::string* command,
                std::vector<const char*>* fields, std::string* copy) {
    std::string::size_type openParen = text.find('(');
    std::string::size_type close = text.rfind(')');
    if (openParen == std::string::npos || close == std::string::npos || close < openParen)
        return false;
    command->assign(text, openParen + 1, close - openParen - 1);
    *copy = text.substr(close + 1);
    fields->clear();
    char* p = &(*copy)[0];
    for (;;) {
        while (*p == ' ' || *p == '\n')
            *p++ = 0;
        if (!*p)
            break;
        fields->push_back(p);
        while (*p && *p != ' ' && *p != '\n')
            ++p;
    }
    return true;
}

// Field numbers behind the command name (state is 0).
enum StatField {
    STAT_PPID = 1,
    STAT_FLAGS = 6,
    STAT_FIELDS_NEEDED = 7,
};

long field(const std::vector<const char*>& fields, int n) {
    return std::strtol(fields[std::size_t(n)], nullptr, 10);
}

unsigned long ufield(const std::vector<const char*>& fields, int n) {
    return std::strtoul(fields[std::size_t(n)], nullptr, 10);
}

// The "flags:", "pos:", "mnt_id:" and "ino:" lines of a descriptor's fdinfo
// (the last two from Linux 5.14 on).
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
            d->mountId = std::strtoull(line + 7, nullptr, 10);
            haveMount = true;
        } else if (std::strncmp(line, "ino:", 4) == 0) {
            d->inodeNumber = std::strtoull(line + 4, nullptr, 10);
            haveInode = true;
        }
        at = end + 1;
    }
    d->objectNamed = haveMount && haveInode;
    return haveFlags;
}

enum class Listing { Read, Denied, Vanished };

Listing readDescriptors(int pidDir, std::vector<DescriptorFacts>* descriptors) {
    Dir fdDir(openDirAt(pidDir, "fd"));
    if (!fdDir.get())
        return errno == ENOENT || errno == ESRCH ? Listing::Vanished : Listing::Denied;
    Fd fdinfoDir(openat(pidDir, "fdinfo", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fdinfoDir.get() < 0)
        return errno == ENOENT || errno == ESRCH ? Listing::Vanished : Listing::Denied;
    char info[4096];
    std::size_t infoLength = 0;
    while (dirent* entry = readdir(fdDir.get())) {
        long fd = numericName(entry->d_name);
        if (fd < 0)
            continue;
        DescriptorFacts d;
        d.fd = int(fd);
        // A descriptor closed while it is read was not open at the end.
        if (!readLinkAt(dirfd(fdDir.get()), entry->d_name, &d.link))
            continue;
        if (!readHead(fdinfoDir.get(), entry->d_name, info, sizeof info, &infoLength) ||
            !parseFdinfo(info, infoLength, &d))
            continue;
        // Pipes, sockets and anonymous inodes are told apart by their
        // link text and say their kind in it: nothing to examine.
        if (objectInLink(d.link))
            d.objectNamed = false;
        else if (!d.objectNamed)
            d.object = statAt(dirfd(fdDir.get()), entry->d_name);
        descriptors->push_back(std::move(d));
    }
    std::sort(descriptors->begin(), descriptors->end(),
              [](const DescriptorFacts& a, const DescriptorFacts& b) { return a.fd < b.fd; });
    return Listing::Read;
}

// False when the process is to be left out: a kernel thread, or one that
// ended while it was read.
bool readProcess(int procDir, const char* name, long pid, ProcessFacts* process) {
    Fd pidDir(openat(procDir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (pidDir.get() < 0)
        return false;
    std::string text, copy;
    std::vector<const char*> fields;
    if (!readSmallFile(pidDir.get(), "stat", &text) ||
        !statFields(text, &process->command, &fields, &copy) ||
        fields.size() < STAT_FIELDS_NEEDED)
        return false;
    if (ufield(fields, STAT_FLAGS) & PF_KTHREAD)
        return false;
    process->pid = pid;
    process->ppid = field(fields, STAT_PPID);
    process->programKnown = readLinkAt(pidDir.get(), "exe", &process->program);
    switch (readDescriptors(pidDir.get(), &process->descriptors)) {
    case Listing::Read: process->descriptorsReadable = true; break;
    case Listing::Denied: process->descriptorsReadable = false; break;
    case Listing::Vanished: return false;
    }
    return true;
}

// Most descriptors of a busy system were inherited: one examination of each
// object (by mount, inode and path) serves all its descriptors, through the
// first of them still open.
void examineNamedObjects(int procDir, SystemFacts* system) {
    std::vector<DescriptorFacts*> named;
    std::vector<long> pidOf;
    for (ProcessFacts& p : system->processes) {
        for (DescriptorFacts& d : p.descriptors) {
            if (d.objectNamed) {
                named.push_back(&d);
                pidOf.push_back(p.pid);
            }
        }
    }
    std::vector<std::size_t> order(named.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto key = [&named](std::size_t i) {
        return std::tie(named[i]->mountId, named[i]->inodeNumber, named[i]->link);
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
                std::string path = std::to_string(pidOf[order[i]]) + "/fd/" +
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

}  // namespace

LinkKind linkKind(const std::string& link) {
    auto startsWith = [&link](const char* prefix) {
        return link.compare(0, std::strlen(prefix), prefix) == 0;
    };
    if (!link.empty() && link[0] == '/')
        return LinkKind::Path;
    if (startsWith("pipe:["))
        return LinkKind::Pipe;
    if (startsWith("socket:["))
        return LinkKind::Socket;
    if (startsWith("anon_inode:"))
        return LinkKind::AnonInode;
    return LinkKind::Other;
}

bool readSystem(const std::string& procRoot, SystemFacts* system) {
    Dir proc(opendir(procRoot.c_str()));
    if (!proc.get())
        return false;
    std::vector<long> pids;
    std::vector<std::string> names;
    while (dirent* entry = readdir(proc.get())) {
        long pid = numericName(entry->d_name);
        if (pid <= 0)
            continue;
        pids.push_back(pid);
        names.push_back(entry->d_name);
    }

    // Processes are read apart from each other, so several threads can read
    // them; the facts come together in the listing's order whatever thread
    // read them.
    std::vector<ProcessFacts> facts(pids.size());
    std::vector<char> kept(pids.size(), 0);
    std::atomic<std::size_t> next(0);
    auto work = [&]() {
        for (std::size_t i = next++; i < pids.size(); i = next++)
            kept[i] = readProcess(dirfd(proc.get()), names[i].c_str(), pids[i], &facts[i]);
    };
    runOnThreads(work, std::min<std::size_t>(usefulThreads(),
                                             pids.size() / PROCESSES_PER_READER + 1));

    system->processes.reserve(pids.size());
    for (std::size_t i = 0; i < pids.size(); ++i) {
        if (kept[i])
            system->processes.push_back(std::move(facts[i]));
    }
    std::sort(system->processes.begin(), system->processes.end(),
              [](const ProcessFacts& a, const ProcessFacts& b) { return a.pid < b.pid; });
    examineNamedObjects(dirfd(proc.get()), system);
    return true;
}

}  // namespace linuxhost
}  // namespace vemo
