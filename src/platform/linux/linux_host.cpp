// On Linux the live snapshot is read by the kernel's walk or from /proc
// into a model.
#include "host_source.h"
#include "linux_source.h"
#include "system_reader.h"

namespace vemo {

// An empty name is accepted too: it leaves the choice open, as Reader::Any.
bool knownHostReader(const std::string& reader) {
    return reader.empty() || reader == linuxhost::readerName(linuxhost::Reader::Kernel) ||
           reader == linuxhost::readerName(linuxhost::Reader::Proc);
}

// A name that matches neither reader is not refused here but becomes Reader::Any, just as an empty
// one does, so callers that want it refused ask knownHostReader first.
std::unique_ptr<SnapshotSource> makeHostSource(const std::string& reader) {
    linuxhost::Reader chosen = linuxhost::Reader::Any;
    if (reader == linuxhost::readerName(linuxhost::Reader::Kernel))
        chosen = linuxhost::Reader::Kernel;
    else if (reader == linuxhost::readerName(linuxhost::Reader::Proc))
        chosen = linuxhost::Reader::Proc;
    return std::unique_ptr<SnapshotSource>(new linuxhost::LinuxSource("/proc", stderr, chosen));
}

// readMachine fills two strings in one call; the first is dropped here, and the result is empty if
// the second is left unset.
std::string hostBootId() {
    std::string host, bootId;
    linuxhost::readMachine("/proc", &host, &bootId);
    return bootId;
}

bool hostProcessStartTime(std::uint32_t pid, std::uint64_t* start) {
    return linuxhost::readStartTime("/proc", pid, start);
}

}  // namespace vemo
