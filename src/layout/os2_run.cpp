#include "os2_run.h"

#include <string>

#include "os2_model.h"

namespace vemo {

namespace {

class KernelSource : public SnapshotSource {
public:
    explicit KernelSource(Platform& platform) : platform_(platform) {}
    bool collect(SnapshotModel* model, std::string* error) override {
        return takeModel(platform_, model, error);
    }

private:
    Platform& platform_;
};

}  // namespace

int vemo(Platform& platform, const Question& question, const RunOptions& options, std::FILE* out,
         std::FILE* err) {
    KernelSource source(platform);
    return vemo(source, question, options, out, err);
}

int vemo(Platform& platform, std::FILE* out, std::FILE* err, const char* program) {
    KernelSource source(platform);
    return vemo(source, out, err, program);
}

}  // namespace vemo
