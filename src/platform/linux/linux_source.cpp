#include "linux_source.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "linux_model.h"
#include "open_files.h"
#include "proc_reader.h"
#include "worker_threads.h"

namespace vemo {
namespace linuxhost {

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
    if (grouping.processesByFlagsAndPosition)
        note("the kernel would not compare the open files of " +
             std::to_string(grouping.processesByFlagsAndPosition) +
             " processes: their descriptors of one file with the same flags and position "
             "are taken as one");
    fillModel(system, grouping, model);
    return true;
}

}  // namespace linuxhost
}  // namespace vemo
