// A question put to one snapshot and the rows that answer it: decided once,
// then written as text or as JSON, which show the same rows.
#ifndef VEMO_ANSWER_H
#define VEMO_ANSWER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "attribution.h"
#include "descriptor_filter.h"
#include "file_question.h"
#include "holders.h"
#include "snapshot_model.h"

namespace vemo {

// A user as -u names it: a user id, or a user's name.
struct UserQuestion {
    std::string argument;  // as given
    // The user id it stands for on the asking machine: the number given,
    // or the id of the user of that name there; NONE: no user of that
    // name there.
    std::uint32_t uid = NONE;
    // Given as a name: it also names the users that had that name on the
    // system of the snapshot (see processSelected).
    bool byName = false;
};

struct Question {
    std::vector<FileQuestion> files;  // FILE...: who holds each; none: the report
    // Which processes: those that match one of the pids (--pid), if any
    // are given, and one of the users (-u), if any, and one of the names
    // (-c: see CommandMatch), if any. None of the three: every process.
    std::vector<std::uint32_t> pids;
    std::vector<UserQuestion> users;
    std::vector<std::string> commands;
    // The files were examined on the system the snapshot is of, at its
    // moment: true for a live snapshot (see matchingFiles). So were the
    // users' names.
    bool sameSystem = true;
    // --deleted: who holds files whose names are gone (Linux); with files
    // (filesystems), only those on them.
    bool deleted = false;
    // -d: which descriptors and other holdings are shown.
    DescriptorFilter descriptors;
    bool asksFiles() const { return !files.empty() || deleted; }
    // Whether a FILE asks about a whole filesystem: then every FILE's
    // holders are answered by process.
    bool byProcess() const {
        if (deleted)
            return false;
        for (const FileQuestion& file : files)
            if (file.filesystem)
                return true;
        return false;
    }
    // Whether only some processes are asked about (--pid, -u, -c).
    bool narrowed() const { return !pids.empty() || !users.empty() || !commands.empty(); }
    // Whether the answer is the report of two tables; else the layout of
    // the processes selected, or of FILE.
    bool asksReport() const { return !asksFiles() && !narrowed() && !descriptors.active; }
};

// Whether the process at row has a user that user names: the user id is
// the one asked for; or, given as a name, the process's user had that name
// on the system of the snapshot, or had no name there (while the snapshot
// is not of this system) and has the id the name has here.
bool userMatches(const SnapshotModel& model, std::uint32_t row, const UserQuestion& user,
                 bool sameSystem);

// The processes a question selects, decided once for an answer; every
// question that shows processes (the report, FILE..., and what is built
// beside them) shows only these.
struct ProcessSelection {
    // Whether the question narrows the processes at all; if not, every
    // process is selected.
    bool narrowed = false;
    // By process row, whether it is selected; empty when not narrowed.
    std::vector<bool> selected;
    // The selected rows, in the model's order: every row when not narrowed.
    std::vector<std::uint32_t> rows;
    // --pid values that no process has, in the order given, each once.
    std::vector<std::uint32_t> missingPids;

    bool has(std::uint32_t row) const { return !narrowed || selected[row]; }
    // For Holdings: the selected rows by row, or null for every one.
    const std::vector<bool>* filter() const { return narrowed ? &selected : nullptr; }
};

ProcessSelection selectProcesses(const SnapshotModel& model, const Question& question);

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
    // The processes the question selects.
    const ProcessSelection& selection() const { return selection_; }
    // Null for the report without inherited files.
    const Holdings* holdings() const { return holdings_.get(); }

    // The process rows shown, in the model's order: every process for the
    // report, the selected ones for --pid, -u and -c, the holders shown for
    // FILE...
    std::vector<std::uint32_t> processes;
    // The report's second table; for FILE... without --pid, the asked files'
    // descriptions that no process holds; else none.
    std::vector<std::uint32_t> unlisted;
    // By FILE: its descriptions shown, in the model's order; with a
    // selection, only those a selected process holds.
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
    ProcessSelection selection_;
    std::unique_ptr<Holdings> holdings_;
    bool found_ = true;
};

}  // namespace vemo

#endif
