/*
 * Writes the whole report as tab-separated text: a table of processes with the files the
 * attribution gives each, then a table of the unlisted files. writeReport builds the attribution,
 * derives the unlisted files from it and passes both to writeReportLines, which leaves the choice
 * of writer to the model's convention. Both writers gather their lines in an OutputSink, so a
 * failed write does not stop them; writeReport asks the stream about it afterwards.
 */
#include "report.h"

#include <cstring>
#include <string>
#include <vector>

#include "attribution.h"
#include "file_lines.h"
#include "line_format.h"
#include "linux_lines.h"
#include "output_sink.h"
#include "system_convention.h"
#include "unlisted.h"
#include "write_errors.h"

namespace vemo {

namespace {

// A handle list may name its files in any order: the lines a few handles
// ahead are asked for early, so that their reads overlap.
const std::uint32_t LOOK_AHEAD = 8;

// Only a hint to the cache, with no effect on the output. Where __GNUC__ is not defined the body
// does nothing, and the casts keep the parameters from being reported as unused.
void prefetchPath(const SnapshotModel& model, std::uint32_t file) {
#if defined(__GNUC__)
    __builtin_prefetch(model.text.data() + model.files[file].path.start);
#else
    (void)model;
    (void)file;
#endif
}

}  // namespace

void writeOs2Report(const SnapshotModel& model, const Attribution& attribution,
                    const std::vector<std::uint32_t>& unlisted, std::FILE* out) {
    OutputSink sink(out);
    std::string& text = sink.text;
    const SystemConvention& convention = os2Convention();
    text += "PID\tPPID\t#OPEN\tPROCESS\n";
    ProcessCells process;
    FileCells file;
    for (std::uint32_t row = 0; row < model.processes.size(); ++row) {
        processCells(model, row, &process);
        appendProcessCellsHead(&text, model, process);
        appendCell(&text, process.name);
        text.push_back('\n');
        if (!model.processes[row].hasList) {
            text += convention.listMissingLine();
            continue;
        }
        NewHandles handles = attribution.isnfh(row);
        for (std::uint32_t i = 0; i < handles.count; ++i) {
            // The bound keeps the look-ahead inside rows: with 10 handles, i = 0 and 1 ask for
            // rows 8 and 9, and from i = 2 on nothing is left to ask for.
            if (i + LOOK_AHEAD < handles.count)
                prefetchPath(model, handles.rows[i + LOOK_AHEAD]);
            text.push_back('\t');
            fileCells(model, handles.rows[i], &file);
            appendOs2FileLine(&text, file, true);
        }
        sink.maybeFlush();
    }
    text += "\n\nSFN\t  SIZE   ATTRIB PATH\n";
    for (std::uint32_t row : unlisted) {
        fileCells(model, row, &file);
        appendOs2FileLine(&text, file, false);
        sink.maybeFlush();
    }
}

void writeLinuxReport(const SnapshotModel& model, const Attribution& attribution,
                      const std::vector<std::uint32_t>& unlisted, std::FILE* out) {
    OutputSink sink(out);
    std::string& text = sink.text;
    text += LINUX_PROCESS_HEADER;
    text += "\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n";
    for (std::uint32_t row = 0; row < model.processes.size(); ++row) {
        const ModelProcess& process = model.processes[row];
        appendProcessHead(&text, model, row);
        appendProcessName(&text, model, process);
        text.push_back('\n');
        if (!process.hasList) {
            text += "\t(unreadable)\n";
        } else {
            NewHandles handles = attribution.isnfh(row);
            for (std::uint32_t i = 0; i < handles.count; ++i) {
                text.push_back('\t');
                appendLinuxFileLine(&text, model, handles.rows[i]);
                // Checked after each file line as well, so that one process with a very long list
                // cannot make the text grow far past a piece.
                sink.maybeFlush();
            }
        }
        sink.maybeFlush();
    }
    text += "\n\nDESC\tSIZE\tTYPE\tACCESS\tPATH\n";
    for (std::uint32_t row : unlisted) {
        appendLinuxFileLine(&text, model, row);
        sink.maybeFlush();
    }
}

void writeReportLines(const SnapshotModel& model, const Attribution& attribution,
                      const std::vector<std::uint32_t>& unlisted, std::FILE* out) {
    conventionOf(model).writeReport(model, attribution, unlisted, out);
}

int writeReport(const SnapshotModel& model, std::FILE* out, std::FILE* err, const char* program) {
    Attribution attribution(model);
    writeReportLines(model, attribution, unlistedFiles(model, attribution), out);
    // The writer's sink is destroyed before writeReportLines returns, so its last piece has gone
    // to the stream by now and a failure there is seen too.
    if (int error = writeFailure(out)) {
        std::fprintf(err, "%s: cannot write the report to standard output: %s\n", program,
                     std::strerror(error));
        return 1;
    }
    return 0;
}

}  // namespace vemo
