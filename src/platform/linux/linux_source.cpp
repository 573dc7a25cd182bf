#include "linux_source.h"

#include <dirent.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "linux_model.h"
#include "open_files.h"
#include "proc_files.h"
#include "proc_reader.h"
#include "system_reader.h"
#include "worker_threads.h"
#ifdef VEMO_KERNEL_READER
#include "identity_grouping.h"
#include "kernel_tables.h"
#include "kernel_walk.h"
#endif

namespace vemo {
namespace linuxhost {
#ifndef VEMO_KERNEL_READER
class KernelWalk {};
#endif
}  // namespace linuxhost
}  // namespace vemo

namespace vemo {
namespace linuxhost {

namespace {

// "1 process", "2 processes".
std::string counted(std::size_t n, const std::string& noun) {
    // noun must not be empty, as back() needs a last character. A final s takes "es": process
    // gives processes, descriptor gives descriptors.
    std::string plural = noun.back() == 's' ? noun + "es" : noun + "s";
    return std::to_string(n) + " " + (n == 1 ? noun : plural);
}

// A one-line setting of the kernel's, without its newline; empty where
// there is none.
std::string settingOf(int procDir, const char* name) {
    std::string text;
    if (procDir < 0 || !readRecordAt(procDir, name, &text))
        return std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// The machine of the snapshot.
void addMachine(const std::string& procRoot, SnapshotModel* model) {
    std::string host, boot;
    readMachine(procRoot, &host, &boot);
    model->host = host.empty() ? TextRef() : model->addText(host);
    model->bootId = boot.empty() ? TextRef() : model->addText(boot);
}

}  // namespace

void readMachine(const std::string& procRoot, std::string* host, std::string* bootId) {
    Fd proc(open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    *host = settingOf(proc.get(), "sys/kernel/hostname");
    *bootId = settingOf(proc.get(), "sys/kernel/random/boot_id");
}

const char* readerName(Reader reader) {
    switch (reader) {
    case Reader::Kernel: return "bpf";
    case Reader::Proc: return "proc";
    // Any is a choice between readers, not a reader, so it has no word. With no default case,
    // compilers can warn when a new Reader is not handled.
    case Reader::Any: break;
    }
    return "";
}

LinuxSource::LinuxSource(std::string procRoot, std::FILE* notes, Reader reader)
    : procRoot_(std::move(procRoot)), notes_(notes), reader_(reader) {}

LinuxSource::~LinuxSource() = default;

void LinuxSource::note(const std::string& text) const {
    if (notes_)
        std::fprintf(notes_, "%s: %s\n", program_invocation_short_name, text.c_str());
}

bool LinuxSource::collect(SnapshotModel* model, std::string* error) {
#ifdef __GLIBC__
    // Large blocks mapped and unmapped whole: the facts of each process are
    // let go of as the model grows, and their pages must go back to the
    // system rather than stay with the reader thread that made them.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // One arena for every reader thread: the facts a reader makes are let
    // go of by the thread that builds the model, and arenas of their own
    // would each keep their freed blocks apart, in pieces no other thread
    // reuses (20 MB more at 60,000 descriptors, growing with a watch).
    mallopt(M_ARENA_MAX, 1);
#endif
    if (!collectProcesses(model, error))
        return false;
    addMachine(procRoot_, model);
    return true;
}

bool LinuxSource::collectProcesses(SnapshotModel* model, std::string* error) {
    clearShortage();
    // What vemo could not read for want of its own resources is no fact of
    // the system: no snapshot rather than one that passes it off as one.
    auto whole = [&] {
        if (int shortage = ownShortage()) {
            *error = "cannot take a whole snapshot: " + shortageMessage(shortage);
            return false;
        }
        return true;
    };
    // The kernel's walk shows the system's own /proc, never another. It
    // walks every process: for a few asked by pid, /proc costs less, and is
    // as exact.
    if (reader_ == Reader::Kernel ||
        (reader_ == Reader::Any && procRoot_ == "/proc" && scope_.pids.empty() &&
         !cheaperByProc())) {
        std::string why;
        bool expected = false;
        if (readWithKernel(model, &why, &expected))
            return whole();
        // /proc may be read in fewer descriptors than the walk loads in.
        clearShortage();
        if (reader_ == Reader::Kernel) {
            *error = "cannot use the kernel reader: " + why;
            return false;
        }
        // Where it would load, a failure is a fault worth a word; once, as
        // a watch collects again and again.
        if (expected && !fallbackNoted_) {
            note("cannot use the kernel reader, reading /proc instead: " + why);
            fallbackNoted_ = true;
        }
    }
    return readWithProc(model, error) && whole();
}

bool LinuxSource::cheaperByProc() const {
    // Once loaded, the walk costs less than /proc on any machine.
    if (walk_)
        return false;
    // Loading and checking the programs costs as much as reading a few
    // hundred descriptors from /proc; a machine of few open files and few
    // processes (which bound how often a file is held) has fewer.
    const unsigned long FEW_FILES = 512, FEW_PROCESSES = 256;
    Fd proc(open(procRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string counts = settingOf(proc.get(), "sys/fs/file-nr");
    char* end = nullptr;
    const unsigned long files = std::strtoul(counts.c_str(), &end, 10);
    if (end == counts.c_str() || files >= FEW_FILES)
        return false;
    const int copy = proc.get() < 0 ? -1 : dup(proc.get());
    DIR* entries = copy < 0 ? nullptr : fdopendir(copy);
    if (!entries) {
        if (copy >= 0)
            close(copy);
        return false;
    }
    unsigned long processes = 0;
    while (const dirent* entry = readdir(entries))
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' && ++processes >= FEW_PROCESSES)
            break;
    closedir(entries);
    return processes > 0 && processes < FEW_PROCESSES;
}

bool LinuxSource::readWithKernel(SnapshotModel* model, std::string* error, bool* expected) {
#ifdef VEMO_KERNEL_READER
    if (!KernelWalk::usable(error))
        return false;
    // Root in the first pid namespace: the walk would normally load.
    *expected = geteuid() == 0;
    // Loaded and walked while the rest of each process is read.
    if (!walk_)
        walk_.reset(new KernelWalk);
    KernelTables tables(*walk_);
    return readWith(
        Reader::Kernel,
        [&](SystemFacts* system, std::string* why) {
            return readSystem(procRoot_, system, tables, why, scope_);
        },
        [](const SystemFacts& system) {
            KernelDescriptionOrder check;
            return groupByIdentity(system, check, usefulThreads());
        },
        model, error);
#else
    (void)model;
    (void)expected;
    *error = "this build has no kernel reader";
    return false;
#endif
}

bool LinuxSource::readWithProc(SnapshotModel* model, std::string* error) {
    return readWith(
        Reader::Proc,
        [&](SystemFacts* system, std::string* why) {
            if (readSystem(procRoot_, system, nullptr, scope_))
                return true;
            *why = readFailure(procRoot_, errno);
            return false;
        },
        [&](const SystemFacts& system) {
            KernelDescriptionOrder order;
            DescriptionGrouping grouping = groupDescriptions(system, order, usefulThreads());
            if (grouping.placedWithoutKernel)
                note("the kernel would not compare " +
                     counted(grouping.placedWithoutKernel, "descriptor") +
                     ": only those inherited unchanged are taken as one open file, so a file "
                     "may also be listed under a process that did not open it");
            return grouping;
        },
        model, error);
}

bool LinuxSource::readWith(Reader reader,
                           const std::function<bool(SystemFacts*, std::string*)>& read,
                           const std::function<DescriptionGrouping(const SystemFacts&)>& group,
                           SnapshotModel* model, std::string* error) {
    SystemFacts system;
    if (!read(&system, error))
        return false;
    if (system.processes.empty()) {
        *error = procRoot_ + " shows no process, not even this one";
        return false;
    }
    DescriptionGrouping grouping = group(system);
    noteUnreadable(system);
    fillModel(std::move(system), std::move(grouping), model);
    model->reader = readerName(reader);
    return true;
}

void LinuxSource::noteUnreadable(const SystemFacts& system) const {
    // Root reads every process but those a sandbox hides even from it,
    // which the report marks unreadable all the same.
    std::size_t unreadable = 0;
    for (const ProcessFacts& p : system.processes)
        unreadable += p.descriptorsReadable ? 0 : 1;
    // The advice to use root would not help a caller who already is.
    if (unreadable && geteuid() != 0)
        note("the open files of " + counted(unreadable, "process") +
             " could not be read; root can read them");
}

}  // namespace linuxhost
}  // namespace vemo
