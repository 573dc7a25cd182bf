// The live snapshot of a Linux system: descriptors from the kernel's own
// walk where it loads, else from /proc; the rest from /proc.
#ifndef VEMO_LINUX_SOURCE_H
#define VEMO_LINUX_SOURCE_H

#include <cstdio>
#include <string>

#include "linux_facts.h"
#include "snapshot_source.h"

namespace vemo {
namespace linuxhost {

// Which reader gives the descriptors.
enum class Reader {
    Any,     // the kernel's walk where it loads, else /proc, silently
    Kernel,  // the kernel's walk, or no snapshot
    Proc,    // /proc alone
};

// Reader's word, as --reader and JSON name it; for Any, "".
const char* readerName(Reader reader);

class LinuxSource : public SnapshotSource {
public:
    // notes receives a line for each thing a snapshot could not show as it
    // is: descriptors the kernel would not compare, processes whose open
    // files could not be read.
    explicit LinuxSource(std::string procRoot = "/proc", std::FILE* notes = stderr,
                         Reader reader = Reader::Any);

    bool collect(SnapshotModel* model, std::string* error) override;
    void narrowTo(const QuestionScope& scope) override { scope_ = scope; }

private:
    void note(const std::string& text) const;
    bool readWithKernel(SnapshotModel* model, std::string* error);
    bool readWithProc(SnapshotModel* model, std::string* error);
    void noteUnreadable(const SystemFacts& system) const;

    std::string procRoot_;
    std::FILE* notes_;
    Reader reader_;
    QuestionScope scope_;
};

}  // namespace linuxhost
}  // namespace vemo

#endif
