/*
 * Narrows a list of changes to what a question asks for and writes changes as tab-separated text,
 * one line each, along with a closing list of processes that grew. A change holds row numbers, not
 * data, and they mean something in one model only: before for what ended or closed, after for the
 * rest. So filtering resolves the question once against each model, and both filtering and writing
 * pick the side by change.earlier() before they look up a row. Cells are built apart from the
 * text, so that another output can take the same values.
 */
#include "change_output.h"

#include "file_question.h"
#include "line_format.h"
#include "linux_lines.h"
#include "output_sink.h"
#include "system_convention.h"

namespace vemo {

namespace {

// Which rows of one model the question lets through.
struct ModelFilter {
    ProcessSelection processes;
    std::vector<bool> files;  // empty: every file
    // Points into the question the filter was made from, which must therefore outlive the filter.
    const DescriptorFilter* descriptors = nullptr;
};

ModelFilter filterOf(const SnapshotModel& model, const Question& question) {
    ModelFilter filter;
    filter.processes = selectProcesses(model, question);
    filter.descriptors = &question.descriptors;
    if (!question.files.empty()) {
        // Sized by the model's files, not by the matches: with three files and no match it holds
        // three times false and lets no change through, where an empty vector would let every file
        // through.
        filter.files.assign(model.files.size(), false);
        for (const FileQuestion& file : question.files)
            for (std::uint32_t row : matchingFiles(model, file, question.sameSystem))
                filter.files[row] = true;
    }
    return filter;
}

bool passes(const ModelFilter& filter, const Change& change) {
    if (!filter.processes.has(change.process))
        return false;
    // Starts and ends of processes have no file and skip this test. A listed holding without a
    // descriptor number passes it too, as there is no number to compare.
    if (change.file != NONE && (change.byWay ? !filter.descriptors->keepsWay(change.way)
                                             : change.fd != NONE &&
                                                   !filter.descriptors->keepsDescriptor(change.fd)))
        return false;
    if (filter.files.empty())
        return true;
    // Once files are asked about, starts and ends of processes drop out. The test for NONE must
    // come first, because NONE is no valid index.
    return change.file != NONE && filter.files[change.file];
}

}  // namespace

// Fills only the cells of the change's own sort. In a reused c the others keep what an earlier
// change left there, so ofProcess must be read first.
void changeCells(const SnapshotModel& model, const Change& change, ChangeCells* c) {
    const ModelProcess& process = model.processes[change.process];
    c->ofProcess = change.file == NONE;
    if (c->ofProcess) {
        processCells(model, change.process, &c->process);
        c->command = Cell::text(model, process.command);
        c->program = Cell::text(model, process.programPath);
        return;
    }
    c->pid = Cell::of(process.pid);
    if (change.byWay)
        c->fd = Cell::word(holdingWord(change.way));
    else if (change.fd == NONE)
        c->fd = Cell::unknown("?");
    else
        c->fd = Cell::of(change.fd);
    fileCells(model, change.file, &c->file);
}

std::vector<Change> shownChanges(const SnapshotModel& before, const SnapshotModel& after,
                                 const std::vector<Change>& changes, const Question& question) {
    const ModelFilter earlier = filterOf(before, question);
    const ModelFilter later = filterOf(after, question);
    std::vector<Change> shown;
    for (const Change& change : changes)
        if (passes(change.earlier() ? earlier : later, change))
            shown.push_back(change);
    return shown;
}

void writeChangesText(const SnapshotModel& before, const SnapshotModel& after,
                      const std::vector<Change>& changes, const std::string& stamp,
                      std::FILE* out) {
    OutputSink sink(out);
    std::string& text = sink.text;
    ChangeCells cells;
    for (const Change& change : changes) {
        const SnapshotModel& model = change.earlier() ? before : after;
        changeCells(model, change, &cells);
        if (!stamp.empty())
            text += stamp + "\t";
        text += change.kind == ChangeKind::Started || change.kind == ChangeKind::Opened ? "+\t"
                                                                                         : "-\t";
        if (cells.ofProcess) {
            appendProcessCellsHead(&text, model, cells.process);
            appendCell(&text, cells.process.name);
            text.push_back('\n');
        } else {
            appendCell(&text, cells.pid);
            text.push_back('\t');
            appendCell(&text, cells.fd);
            text.push_back('\t');
            appendFileCellsLine(&text, cells.file);
        }
        sink.maybeFlush();
    }
}

GrowthCells growthCells(const Growth& growth) {
    return GrowthCells{Cell::of(growth.pid), Cell::of(growth.grew)};
}

// An empty list still gives a line, the bare word GREW. A process 812 that grew by 3 adds a tab
// and 812:+3.
void writeGrowthText(const std::vector<Growth>& grew, std::FILE* out) {
    OutputSink sink(out);
    std::string& text = sink.text;
    text += "GREW";
    for (const Growth& growth : grew) {
        const GrowthCells cells = growthCells(growth);
        text.push_back('\t');
        appendCell(&text, cells.pid);
        text += ":+";
        appendCell(&text, cells.grew);
    }
    text.push_back('\n');
}

}  // namespace vemo
