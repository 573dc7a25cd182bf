#include "linux_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "linux_model.h"
#include "open_files.h"
#include "proc_reader.h"
#include "worker_threads.h"

namespace vemo {
namespace linuxhost {

namespace {

// "1 process", "2 processes".
std::string counted(std::size_t n, const std::string& noun) {
    std::string plural = noun.back() == 's' ? noun + "es" : noun + "s";
    return std::to_string(n) + " " + (n == 1 ? noun : plural);
}

}  // namespace

LinuxSource::LinuxSource(std::string procRoot, std::FILE* notes)
    : procRoot_(std::move(procRoot)), notes_(notes) {}

void LinuxSource::note(const std::string& text) const {
    if (notes_)
        std::fprintf(notes_, "%s: %s\n", program_invocation_short_name, text.c_str());
}

bool LinuxSource::collect(SnapshotModel* model, std::string* error) {
    SystemFacts system;
    if (!readSystem(procRoot_, &system)) {
        *error = "cannot read " + procRoot_ + ": " + std::strerror(errno);
        return false;
    }
    if (system.processes.empty()) {
        *error = procRoot_ + " shows no process, not even this one";
        return false;
    }
    KernelDescriptionOrder order;
    DescriptionGrouping grouping = groupDescriptions(system, order, usefulThreads());
    if (grouping.placedWithoutKernel)
        note("the kernel would not compare " + counted(grouping.placedWithoutKernel, "descriptor") +
             ": only those inherited unchanged are taken as one open file, so a file may also "
             "be listed under a process that did not open it");
    // Root reads every process but those a sandbox hides even from it,
    // which the report marks unreadable all the same.
    std::size_t unreadable = 0;
    for (const ProcessFacts& p : system.processes)
        unreadable += p.descriptorsReadable ? 0 : 1;
    if (unreadable && geteuid() != 0)
        note("the open files of " + counted(unreadable, "process") +
             " could not be read; root can read them");
    fillModel(system, grouping, model);
    return true;
}

}  // namespace linuxhost
}  // namespace vemo
