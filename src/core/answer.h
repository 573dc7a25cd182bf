// A question put to one snapshot and the rows that answer it: decided once,
// then written as text or as JSON, which show the same rows.
#ifndef VEMO_ANSWER_H
#define VEMO_ANSWER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "attribution.h"
#include "file_question.h"
#include "holders.h"
#include "snapshot_model.h"

namespace vemo {

struct Question {
    std::vector<FileQuestion> files;  // FILE...: who holds each; none: the report
    std::vector<std::uint32_t> pids;  // --pid: only these processes; none: every one
    // The files were examined on the system the snapshot is of, at its
    // moment: true for a live snapshot (see matchingFiles).
    bool sameSystem = true;
    // --deleted: who holds files whose names are gone (Linux).
    bool deleted = false;
    bool asksFiles() const { return !files.empty() || deleted; }
    // Whether a FILE asks about a whole filesystem: then every FILE's
    // holders are answered by process.
    bool byProcess() const {
        for (const FileQuestion& file : files)
            if (file.filesystem)
                return true;
        return false;
    }
    bool narrowed() const { return !pids.empty(); }
};

struct Holder {
    std::uint32_t process;  // process row
    const Holding* holding;
};

// One open description of an asked file: its holders in their own right
// first, then those by inheritance, each part in process order.
struct DescriptionAnswer {
    std::uint32_t file;  // file row
    std::vector<Holder> holders;
};

// A process that holds an asked file, with what it holds of it.
struct ProcessAnswer {
    std::uint32_t process;  // process row
    std::vector<const Holding*> holdings;
};

class Answer {
public:
    // withInherited: decide the inherited files of every process shown, as
    // the JSON lists them, also for the report, whose text needs only the
    // attribution.
    Answer(const SnapshotModel& model, const Question& question, bool withInherited);

    const Attribution& attribution() const { return attribution_; }
    // Null for the report without inherited files.
    const Holdings* holdings() const { return holdings_.get(); }

    // The process rows shown, in the model's order: every process for the
    // report, the selected ones for --pid, the holders shown for FILE...
    std::vector<std::uint32_t> processes;
    // The report's second table; for FILE... without --pid, the asked files'
    // descriptions that no process holds; else none.
    std::vector<std::uint32_t> unlisted;
    // By FILE: its descriptions shown, in the model's order; with --pid,
    // only those a selected process holds.
    std::vector<std::vector<DescriptionAnswer>> files;
    // By FILE, when the question is answered by process: the processes
    // that hold its files, in the model's order, each with its holdings of
    // them in the order of its holdings.
    std::vector<std::vector<ProcessAnswer>> byProcess;
    // --deleted: the size of the deleted files shown, each object once.
    std::uint64_t deletedSize = 0;
    // --pid values that no process has, in the order given, each once.
    std::vector<std::uint32_t> missingPids;

    // Whether the answer names anything: a description of an asked file, a
    // selected process; always for the report.
    bool found() const { return found_; }

private:
    Attribution attribution_;
    std::unique_ptr<Holdings> holdings_;
    bool found_ = true;
};

}  // namespace vemo

#endif
