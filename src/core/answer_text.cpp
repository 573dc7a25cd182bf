/*
 * Writes an already decided answer as tab-separated text, in one of five layouts chosen from the
 * question. The report goes to its own writer; the other layouts build their lines in the text
 * buffer of an OutputSink, which is offered a flush as lines are finished. Leading tabs show the
 * depth of a row, and each of these layouts puts its header before the rows, so a change to a
 * row's cells needs the same change in the header. What differs between systems is asked of
 * conventionOf(model).
 */
#include "answer_text.h"

#include <string>

#include "file_lines.h"
#include "holding_cells.h"
#include "line_format.h"
#include "linux_lines.h"
#include "output_sink.h"
#include "report.h"
#include "write_errors.h"
#include "system_convention.h"

namespace vemo {

namespace {

// putDecimal returns the position after the last digit, so the difference is the length: 1024
// gives 4. The largest 64-bit value has 20 digits, which fits the 24 characters.
void appendNumber(std::string* out, std::uint64_t value) {
    char digits[24];
    out->append(digits, std::size_t(putDecimal(digits, value) - digits));
}

// FROM and, where the line has it, FD, each followed by a tab.
void appendHolding(std::string* out, const SnapshotModel& model, const Holdings& holdings,
                   const Holding& holding, bool fd) {
    HoldingCells cells;
    holdingCells(model, holdings, holding, &cells);
    appendCell(out, cells.from);
    out->push_back('\t');
    // Where the FD column is missing its tab goes too, so that the cells after it stay under their
    // headings.
    if (fd) {
        appendFdCells(out, cells);
        out->push_back('\t');
    }
}

void appendName(std::string* out, const SnapshotModel& model, const ModelProcess& process) {
    appendShownName(out, model, process);
}

// The file part of a line: Linux's file line, or the OS/2 report's, whose
// path is lower-cased where a process accounts for the file.
void appendFileLine(OutputSink* w, const SnapshotModel& model, std::uint32_t row, bool held) {
    // Callers push no newline after the file part, so the functions called here have to end the
    // line. held has an effect in the first branch only.
    if (conventionOf(model).reportFileLines()) {
        FileCells cells;
        fileCells(model, row, &cells);
        appendOs2FileLine(&w->text, cells, held);
    } else {
        appendLinuxFileLine(&w->text, model, row);
    }
    w->maybeFlush();
}

// The two leading tabs put a holder one step below its description, which has one. The name comes
// last, after the columns that vary by system.
void writeHolderLine(const SnapshotModel& model, const Holdings& holdings, const Holder& holder,
                     OutputSink* w) {
    HolderCells cells;
    holderCells(model, holdings, holder, &cells);
    w->text += "\t\t";
    appendCell(&w->text, cells.pid);
    w->text.push_back('\t');
    appendCell(&w->text, cells.ppid);
    w->text.push_back('\t');
    appendCell(&w->text, cells.holding.from);
    w->text.push_back('\t');
    if (conventionOf(model).hasDescriptorColumn()) {
        appendFdCells(&w->text, cells.holding);
        w->text.push_back('\t');
    }
    appendName(&w->text, model, model.processes[holder.process]);
    w->text.push_back('\n');
    w->maybeFlush();
}

void writeFileAnswers(const SnapshotModel& model, const Question& question, const Answer& answer,
                      OutputSink* w) {
    const SystemConvention& convention = conventionOf(model);
    w->text += convention.fileAnswerHeader();
    for (std::size_t i = 0; i < question.files.size(); ++i) {
        convention.appendArgument(&w->text, question.files[i].argument);
        w->text.push_back('\n');
        // An argument without descriptions still has its line, with nothing under it. A
        // description that has no holders gets its file line alone and is passed on as not held.
        for (const DescriptionAnswer& description : answer.files[i]) {
            w->text.push_back('\t');
            appendFileLine(w, model, description.file, !description.holders.empty());
            for (const Holder& holder : description.holders)
                writeHolderLine(model, *answer.holdings(), holder, w);
        }
    }
}

// The files whose names are gone, each with its holders, and the bytes
// they hold.
void writeDeleted(const SnapshotModel& model, const Answer& answer, OutputSink* w) {
    w->text += "\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n\t\tPID\tPPID\tFROM\tFD\tPROCESS\n";
    // The descriptions of all deleted files stand in the first element of answer.files, so no
    // argument line divides them, and that element must exist.
    for (const DescriptionAnswer& description : answer.files.front()) {
        w->text.push_back('\t');
        appendFileLine(w, model, description.file, true);
        for (const Holder& holder : description.holders)
            writeHolderLine(model, *answer.holdings(), holder, w);
    }
    w->text += "TOTAL\t";
    // The total comes from the answer and is not added up from the rows above, because an object
    // counts once in it: two descriptions of one 100-byte file show 100 twice under SIZE but add
    // only 100 here.
    appendNumber(&w->text, answer.deletedSize);
    w->text.push_back('\n');
}

// Each FILE's holders by process: the process line, then what it holds of
// the FILE (of its filesystem, for one asked as a filesystem).
void writeFilesByProcess(const SnapshotModel& model, const Question& question,
                         const Answer& answer, OutputSink* w) {
    // The header has three levels, for the FILE, the process and what it holds. FD is a fixed part
    // of it, which is why appendHolding is called with true below instead of asking the
    // convention.
    w->text += "FILE\n\t";
    w->text += LINUX_PROCESS_HEADER;
    w->text += "\t\tFROM\tFD\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n";
    const Holdings& holdings = *answer.holdings();
    for (std::size_t i = 0; i < question.files.size(); ++i) {
        const std::string& argument = question.files[i].argument;
        appendEscaped(&w->text, argument.data(), argument.size());
        w->text.push_back('\n');
        for (const ProcessAnswer& holder : answer.byProcess[i]) {
            const ModelProcess& process = model.processes[holder.process];
            w->text.push_back('\t');
            appendProcessHead(&w->text, model, holder.process);
            appendName(&w->text, model, process);
            w->text.push_back('\n');
            for (const Holding* h : holder.holdings) {
                w->text += "\t\t";
                appendHolding(&w->text, model, holdings, *h, true);
                appendFileLine(w, model, h->file, true);
            }
            w->maybeFlush();
        }
    }
}

void writeProcessAnswers(const SnapshotModel& model, const Answer& answer, OutputSink* w) {
    const SystemConvention& convention = conventionOf(model);
    w->text += convention.processAnswerHeader();
    const Holdings& holdings = *answer.holdings();
    for (std::uint32_t row : answer.processes) {
        const ModelProcess& process = model.processes[row];
        appendProcessHead(&w->text, model, row);
        appendName(&w->text, model, process);
        w->text.push_back('\n');
        // This line tells a process whose list is missing from one that merely has no holdings to
        // show, which gets its head line alone.
        if (!process.hasList)
            w->text += convention.listMissingLine();
        for (const Holding* h = holdings.begin(row); h != holdings.end(row); ++h) {
            w->text.push_back('\t');
            appendHolding(&w->text, model, holdings, *h, convention.hasDescriptorColumn());
            appendFileLine(w, model, h->file, true);
        }
        w->maybeFlush();
    }
}

}  // namespace

void writeAnswerText(const SnapshotModel& model, const Question& question, const Answer& answer,
                     std::FILE* out) {
    // The report comes first and apart: it needs the attribution only, and answer.holdings() may
    // be null for it, while the layouts below dereference it. It also returns before a sink is
    // made, since writeReportLines is given out itself.
    if (question.asksReport()) {
        writeReportLines(model, answer.attribution(), answer.unlisted, out);
        return;
    }
    OutputSink w(out);
    // The order of these tests matters: asksFiles() is true for deleted and by-process questions
    // as well, so it can only be asked after them. What remains selects processes or filters
    // descriptors without naming a file.
    if (question.deleted)
        writeDeleted(model, answer, &w);
    else if (question.byProcess())
        writeFilesByProcess(model, question, answer, &w);
    else if (question.asksFiles())
        writeFileAnswers(model, question, answer, &w);
    else
        writeProcessAnswers(model, answer, &w);
}

}  // namespace vemo
