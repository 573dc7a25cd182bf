/*
 * Carries one question from snapshot to exit status: narrows the source, collects a model, builds
 * the answer, writes it as text or JSON and then checks the output stream. The overloads end in
 * the one that takes a source, a question and options; a Platform is first wrapped in a
 * KernelSource.
 */
#include "vemo.h"

#include <cstring>
#include <new>
#include <string>

#include "answer_text.h"
#include "os2_model.h"
#include "write_errors.h"
#ifdef VEMO_JSON
#include "answer_json.h"
#endif

namespace vemo {

namespace {

// Lets a Platform serve as a SnapshotSource. It keeps only a reference, so the platform must
// outlive it.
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

int vemo(SnapshotSource& source, const Question& question, const RunOptions& options,
         std::FILE* out, std::FILE* err) {
    const char* program = options.program;
    const std::string named = options.snapshotName.empty() ? "" : options.snapshotName + ": ";
    try {
        SnapshotModel model;
        std::string error;
        source.narrowTo(scopeOf(question));
        // Nothing has been written to out yet, so a failed collect leaves no partial report
        // behind.
        if (!source.collect(&model, &error)) {
            std::fprintf(err, "%s: %s%s\n", program, named.c_str(), error.c_str());
            return 1;
        }
        Answer answer(model, question, options.json);
        for (std::uint32_t pid : answer.missingPids)
            std::fprintf(err, "%s: %sno process %u\n", program, named.c_str(), unsigned(pid));
#ifdef VEMO_JSON
        if (options.json)
            writeAnswerJson(model, question, answer, out);
        else
#endif
            writeAnswerText(model, question, answer, out);
        // The writers' calls yield no status here, so this is where a failed write turns into exit
        // status 1, even if the answer found something.
        if (int error = writeFailure(out)) {
            std::fprintf(err, "%s: cannot write the report to standard output: %s\n", program,
                         std::strerror(error));
            return 1;
        }
        return answer.found() ? 0 : 1;
    } catch (const std::bad_alloc&) {
        // Flushed before the message, so that on a shared terminal it follows the part of the
        // report already written.
        std::fflush(out);
        std::fprintf(err, "%s: out of memory while writing the report\n", program);
        return 1;
    }
}

int vemo(Platform& platform, const Question& question, const RunOptions& options, std::FILE* out,
         std::FILE* err) {
    KernelSource source(platform);
    return vemo(source, question, options, out, err);
}

int vemo(SnapshotSource& source, std::FILE* out, std::FILE* err, const char* program) {
    RunOptions options;
    options.program = program;
    return vemo(source, Question(), options, out, err);
}

int vemo(Platform& platform, std::FILE* out, std::FILE* err, const char* program) {
    KernelSource source(platform);
    return vemo(source, out, err, program);
}

}  // namespace vemo
