/*
 * Streams an already decided answer, a list of changes or a list of growths to a FILE as JSON.
 * Values come out of the model through the cell functions (fileCells, holdingCells, processCells,
 * holderCells, changeCells) and go key by key into a JsonSink; which rows of an answer appear is
 * not decided here. The put functions write fields into an object the caller has already opened,
 * while the write functions open and close a value of their own, apart from writeDescriptions,
 * which adds one key with its array. An answer becomes one document, each change a line of its
 * own.
 */
#include "answer_json.h"

#include <string>

#include "change_output.h"
#include "holding_cells.h"
#include "json_sink.h"
#include "row_cells.h"
#include "system_convention.h"

namespace vemo {

namespace {

// Writes the key in either case, with null for an absent text, so the keys of a process object do
// not vary. present() decides this, not the length.
void putText(JsonSink* w, const char* key, const SnapshotModel& model, TextRef ref) {
    if (ref.present()) {
        w->textField(key, model.bytesOf(ref), ref.length);
    } else {
        w->key(key);
        w->null();
    }
}

// The columns of a file line, DESC to PATH, then what the text does not
// show: device, inode, position, and a socket's endpoints.
void putFileCells(JsonSink* w, const FileCells& c) {
    w->cell("desc", c.desc);
    w->cell("size", c.size);
    w->cell("type", c.type);
    w->cell("access", c.access);
    w->cell("path", c.path);
    w->cell("dev", c.dev);
    w->cell("inode", c.inode);
    w->cell("pos", c.pos);
    // The endpoint keys and the socket keys are two separate groups, tested one by one. A group
    // the file lacks is left out entirely, not written as null.
    if (c.hasEnds) {
        w->cell("proto", c.proto);
        w->cell("state", c.state);
        w->cell("laddr", c.laddr);
        w->cell("lport", c.lport);
        w->cell("raddr", c.raddr);
        w->cell("rport", c.rport);
    }
    if (c.hasSocket) {
        w->cell("socket", c.socket);
        w->cell("netns", c.netns);
        w->cell("peer", c.peer);
    }
}

void putFileFields(JsonSink* w, const SnapshotModel& model, std::uint32_t row) {
    FileCells c;
    fileCells(model, row, &c);
    putFileCells(w, c);
}

void writeFile(JsonSink* w, const SnapshotModel& model, std::uint32_t row) {
    w->beginObject();
    putFileFields(w, model, row);
    w->endObject();
}

// FROM: null in its own right (and within a loop of parent links, which
// "inherited", written after, tells apart), else the pid it came from; FD
// the column's cells, null where the system numbers no descriptors (OS/2).
void putHoldingCells(JsonSink* w, const HoldingCells& c) {
    w->cell("from", c.from);
    w->key("fd");
    if (!c.numbered) {
        w->null();
        return;
    }
    // One holding can stand for several descriptors, so the value is an array even for a single
    // one: cells 3 and 4 give "fd":[3,4], a lone 3 gives "fd":[3].
    w->beginArray();
    for (const Cell& fd : c.fds)
        w->cellValue(fd);
    w->endArray();
}

// One entry of a files array: what ties the process to the file first, then the file's own cells
// by its row, then the flag. All of it lands in one flat object, so the holding's keys and the
// file's keys must not share a name.
void writeHeldFile(JsonSink* w, const SnapshotModel& model, const Holdings& holdings,
                   const Holding& holding) {
    HoldingCells c;
    holdingCells(model, holdings, holding, &c);
    w->beginObject();
    putHoldingCells(w, c);
    putFileFields(w, model, holding.file);
    w->key("inherited");
    w->boolean(holding.inherited);
    w->endObject();
}

// The process line's columns, and the uid behind USER.
void putProcessCells(JsonSink* w, const ProcessCells& c) {
    w->cell("pid", c.pid);
    w->cell("ppid", c.ppid);
    // A user without a uid is one the model does not know.
    w->cell("user", c.uid.kind == CellKind::Unknown ? c.uid : c.user);
    w->cell("uid", c.uid);
    w->cell("open", c.open);
    w->cell("process", c.name);
}

void putProcessFields(JsonSink* w, const SnapshotModel& model, std::uint32_t row) {
    ProcessCells c;
    processCells(model, row, &c);
    putProcessCells(w, c);
}

void writeProcess(JsonSink* w, const SnapshotModel& model, const Holdings& holdings,
                  std::uint32_t row) {
    const ModelProcess& process = model.processes[row];
    w->beginObject();
    putProcessFields(w, model, row);
    putText(w, "command", model, process.command);
    putText(w, "program", model, process.programPath);
    // Carries hasList, so that the empty files array of a process without a list is not taken for
    // that of a process that holds nothing.
    w->key("readable");
    w->boolean(process.hasList);
    w->key("files");
    w->beginArray();
    for (const Holding* h = holdings.begin(row); h != holdings.end(row); ++h) {
        writeHeldFile(w, model, holdings, *h);
        // A flush is offered after each file, not after each process, so that one process with a
        // very long list need not gather in memory whole.
        w->maybeFlush();
    }
    w->endArray();
    w->endObject();
}

// An asked file's description with its holders, as the text shows them.
void writeDescription(JsonSink* w, const SnapshotModel& model, const Holdings& holdings,
                      const DescriptionAnswer& d) {
    w->beginObject();
    putFileFields(w, model, d.file);
    w->key("holders");
    w->beginArray();
    // Holders keep the order the answer gave them. Each object is a short form of a process,
    // without user, uid, open count or a files array.
    for (const Holder& holder : d.holders) {
        HolderCells c;
        holderCells(model, holdings, holder, &c);
        w->beginObject();
        w->cell("pid", c.pid);
        w->cell("ppid", c.ppid);
        putHoldingCells(w, c.holding);
        w->cell("process", c.name);
        w->key("inherited");
        w->boolean(holder.holding->inherited);
        w->endObject();
        w->maybeFlush();
    }
    w->endArray();
    w->endObject();
}

void writeDescriptions(JsonSink* w, const SnapshotModel& model, const Holdings& holdings,
                       const std::vector<DescriptionAnswer>& descriptions) {
    w->key("descriptions");
    w->beginArray();
    for (const DescriptionAnswer& d : descriptions)
        writeDescription(w, model, holdings, d);
    w->endArray();
}

// i indexes question.files and, in step with it, either answer.byProcess or answer.files. The
// choice is made for the whole question, not for this FILE: with a plain file at 0 and a
// filesystem at 1, both objects carry "processes" and neither carries "descriptions".
void writeQuestion(JsonSink* w, const SnapshotModel& model, const Question& question,
                   const Answer& answer, std::size_t i) {
    const Holdings& holdings = *answer.holdings();
    const std::string& argument = question.files[i].argument;
    w->beginObject();
    w->textField("file", argument.data(), argument.size());
    if (question.byProcess()) {
        w->key("processes");
        w->beginArray();
        for (const ProcessAnswer& holder : answer.byProcess[i]) {
            w->beginObject();
            putProcessFields(w, model, holder.process);
            w->key("files");
            w->beginArray();
            for (const Holding* h : holder.holdings) {
                writeHeldFile(w, model, holdings, *h);
                w->maybeFlush();
            }
            w->endArray();
            w->endObject();
        }
        w->endArray();
    } else {
        writeDescriptions(w, model, holdings, answer.files[i]);
    }
    w->endObject();
}

}  // namespace

// Dereferences answer.holdings() at once, for the report too, which is why the answer must have
// been built with withInherited: without it the report's holdings are null. The keys system,
// processes and unlisted are written for every question, the last as an empty array where the
// answer has no such rows.
void writeAnswerJson(const SnapshotModel& model, const Question& question, const Answer& answer,
                     std::FILE* out) {
    const Holdings& holdings = *answer.holdings();
    JsonSink w(out);
    w.beginObject();
    w.key("system");
    w.word(conventionOf(model).systemWord());
    if (!model.reader.empty()) {
        w.key("reader");
        w.word(model.reader);
    }
    w.key("processes");
    w.beginArray();
    for (std::uint32_t row : answer.processes)
        writeProcess(&w, model, holdings, row);
    w.endArray();
    w.key("unlisted");
    w.beginArray();
    for (std::uint32_t row : answer.unlisted) {
        writeFile(&w, model, row);
        w.maybeFlush();
    }
    w.endArray();
    // deleted has to be tested first, because asksFiles() is true for it as well. Its descriptions
    // are all read from the first element of answer.files, however many files the question names,
    // so that vector must not be empty here.
    if (question.deleted) {
        w.key("deleted");
        w.beginObject();
        writeDescriptions(&w, model, holdings, answer.files.front());
        w.key("size");
        w.number(answer.deletedSize);
        w.endObject();
    } else if (question.asksFiles()) {
        w.key("questions");
        w.beginArray();
        for (std::size_t i = 0; i < question.files.size(); ++i)
            writeQuestion(&w, model, question, answer, i);
        w.endArray();
    }
    w.endObject();
    w.endLine();
}

// An empty stamp leaves the "time" key out; otherwise every line of one call carries the same
// stamp as its last key.
void writeChangesJson(const SnapshotModel& before, const SnapshotModel& after,
                      const std::vector<Change>& changes, const std::string& stamp,
                      std::FILE* out) {
    // Indexed by the numeric value of change.kind, so the order here must follow that enumeration,
    // and its values must stay within 0 to 3.
    static const char* const WORDS[] = {"started", "ended", "opened", "closed"};
    JsonSink w(out);
    ChangeCells cells;
    for (const Change& change : changes) {
        // Each change is looked up in one snapshot only: before when earlier() holds, after
        // otherwise. A row number of one model does not name the same thing in the other, so the
        // cells must be read from the model chosen here.
        const SnapshotModel& model = change.earlier() ? before : after;
        changeCells(model, change, &cells);
        w.beginObject();
        w.key("change");
        w.word(WORDS[unsigned(change.kind)]);
        if (cells.ofProcess) {
            putProcessCells(&w, cells.process);
            w.cell("command", cells.command);
            w.cell("program", cells.program);
        } else {
            w.cell("pid", cells.pid);
            w.key("fd");
            w.beginArray();
            // As in an answer, fd is an array, but with one entry at most: a cell of kind Number
            // holding 5 gives [5], and a cell that is neither Number nor Word gives [] rather than
            // null.
            if (cells.fd.kind == CellKind::Number || cells.fd.kind == CellKind::Word)
                w.cellValue(cells.fd);
            w.endArray();
            putFileCells(&w, cells.file);
        }
        if (!stamp.empty()) {
            w.key("time");
            w.word(stamp);
        }
        w.endObject();
        w.endLine();
        w.maybeFlush();
    }
}

// All growths share one object on one line, where changes get a line each. An empty grew still
// produces the line, with an empty processes array, so a caller that wants no output then has to
// test for it first.
void writeGrowthJson(const std::vector<Growth>& grew, std::FILE* out) {
    JsonSink w(out);
    w.beginObject();
    w.key("change");
    w.word("grew");
    w.key("processes");
    w.beginArray();
    for (const Growth& growth : grew) {
        const GrowthCells cells = growthCells(growth);
        w.beginObject();
        w.cell("pid", cells.pid);
        w.cell("grew", cells.grew);
        w.endObject();
    }
    w.endArray();
    w.endObject();
    w.endLine();
}

}  // namespace vemo
