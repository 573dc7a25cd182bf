/*
 * Puts the OS/2 kernel services behind the snapshot-source interface, so that both entry points
 * share the run that works on any source.
 */
#include "os2_run.h"

#include <string>

#include "os2_model.h"

namespace vemo {

namespace {

class KernelSource : public SnapshotSource {
public:
    explicit KernelSource(Os2KernelServices& platform) : platform_(platform) {}
    bool collect(SnapshotModel* model, std::string* error) override {
        return takeModel(platform_, model, error);
    }

private:
    // Borrowed: the caller's services must outlive this source.
    Os2KernelServices& platform_;
};

}  // namespace

int vemo(Os2KernelServices& platform, const Question& question, const RunOptions& options, std::FILE* out,
         std::FILE* err) {
    KernelSource source(platform);
    // A KernelSource is no Os2KernelServices, so this picks the overload for sources and does not
    // recurse.
    return vemo(source, question, options, out, err);
}

int vemo(Os2KernelServices& platform, std::FILE* out, std::FILE* err, const char* program) {
    KernelSource source(platform);
    return vemo(source, out, err, program);
}

}  // namespace vemo
