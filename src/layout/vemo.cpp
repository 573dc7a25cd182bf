#include "vemo.h"

#include <new>
#include <string>

#include "os2_model.h"
#include "report.h"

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

int vemo(SnapshotSource& source, std::FILE* out, std::FILE* err, const char* program) {
    try {
        SnapshotModel model;
        std::string error;
        if (!source.collect(&model, &error)) {
            std::fprintf(err, "%s: %s\n", program, error.c_str());
            return 1;
        }
        return writeReport(model, out, err, program);
    } catch (const std::bad_alloc&) {
        std::fflush(out);
        std::fprintf(err, "%s: out of memory while writing the report\n", program);
        return 1;
    }
}

int vemo(Platform& platform, std::FILE* out, std::FILE* err, const char* program) {
    KernelSource source(platform);
    return vemo(source, out, err, program);
}

}  // namespace vemo
