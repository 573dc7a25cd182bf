// The live snapshot of a Linux system: descriptors from the kernel's own
// walk where it loads, else from /proc; the rest from /proc.
#ifndef VEMO_LINUX_SOURCE_H
#define VEMO_LINUX_SOURCE_H

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "description_grouping.h"
#include "linux_facts.h"
#include "snapshot_source.h"

namespace vemo {
namespace linuxhost {

class KernelWalk;

// Which reader gives the descriptors.
enum class Reader {
    Any,     // the kernel's walk where it loads, else /proc (said where it
             // would normally load: as root in the first pid namespace)
    Kernel,  // the kernel's walk, or no snapshot
    Proc,    // /proc alone
};

// Reader's word, as --reader and JSON name it; for Any, "".
const char* readerName(Reader reader);

// The machine procRoot is of: the host's name, as this process's UTS
// namespace has it, and the kernel's boot id; each empty where not known.
void readMachine(const std::string& procRoot, std::string* host, std::string* bootId);

class LinuxSource : public SnapshotSource {
public:
    // notes receives a line for each thing a snapshot could not show as it
    // is: descriptors the kernel would not compare, processes whose open
    // files could not be read.
    explicit LinuxSource(std::string procRoot = "/proc", std::FILE* notes = stderr,
                         Reader reader = Reader::Any);
    ~LinuxSource() override;
    LinuxSource(const LinuxSource&) = delete;
    LinuxSource& operator=(const LinuxSource&) = delete;

    bool collect(SnapshotModel* model, std::string* error) override;
    void narrowTo(const QuestionScope& scope) override { scope_ = scope; }

private:
    void note(const std::string& text) const;
    bool collectProcesses(SnapshotModel* model, std::string* error);
    // *expected: false when the walk was not to be had here anyway (another
    // pid namespace, not root, no kernel reader in the build).
    bool readWithKernel(SnapshotModel* model, std::string* error, bool* expected);
    bool readWithProc(SnapshotModel* model, std::string* error);
    // What both readers do with what they read: the facts read, a snapshot
    // with no process refused, their descriptors grouped into open files,
    // the model filled. read and group are the reader's own.
    bool readWith(Reader reader, const std::function<bool(SystemFacts*, std::string*)>& read,
                  const std::function<DescriptionGrouping(const SystemFacts&)>& group,
                  SnapshotModel* model, std::string* error);
    void noteUnreadable(const SystemFacts& system) const;
    // Whether /proc reads this machine for less than loading the kernel's
    // programs would cost, both being exact.
    bool cheaperByProc() const;

    std::string procRoot_;
    std::FILE* notes_;
    Reader reader_;
    QuestionScope scope_;
    bool fallbackNoted_ = false;
    // Loaded by the first collect that walks, and kept: a watch collects
    // again and again, and loading costs more than a walk of a small
    // machine.
    std::unique_ptr<KernelWalk> walk_;
};

}  // namespace linuxhost
}  // namespace vemo

#endif
