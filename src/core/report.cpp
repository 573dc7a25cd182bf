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

// The head of an OS/2 process line, "%u\t%u\t#%u\t", at head (48 bytes);
// returns its end.
char* putProcessHead(char* head, const SnapshotModel& model, const ModelProcess& process) {
    char* p = putDecimal(head, process.pid);
    *p++ = '\t';
    p = putDecimal(p, process.ppid);
    std::memcpy(p, "\t#", 2);
    p += 2;
    if (openCountKnown(model, process))
        p = putDecimal(p, process.handleCount);
    else
        *p++ = '?';
    *p++ = '\t';
    return p;
}

// A handle list may name its files in any order: the lines a few handles
// ahead are asked for early, so that their reads overlap.
const std::uint32_t LOOK_AHEAD = 8;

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
    std::fputs("PID\tPPID\t#OPEN\tPROCESS\n", out);
    for (std::uint32_t row = 0; row < model.processes.size(); ++row) {
        const ModelProcess& process = model.processes[row];
        char head[48];
        std::fwrite(head, 1, std::size_t(putProcessHead(head, model, process) - head), out);
        putText(out, model.bytesOf(process.command), process.command.length, false);
        std::fputc('\n', out);
        if (!process.hasList) {
            std::fputs("\t??? null ???\n", out);
            continue;
        }
        NewHandles handles = attribution.isnfh(row);
        for (std::uint32_t i = 0; i < handles.count; ++i) {
            if (i + LOOK_AHEAD < handles.count)
                prefetchPath(model, handles.rows[i + LOOK_AHEAD]);
            printfilerec(model, out, "\t", handles.rows[i], true);
        }
        noteWrite(out);
    }
    std::fputs("\n\nSFN\t  SIZE   ATTRIB PATH\n", out);
    for (std::uint32_t row : unlisted)
        printfilerec(model, out, "", row, false);
    noteWrite(out);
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
    if (int error = writeFailure(out)) {
        std::fprintf(err, "%s: cannot write the report to standard output: %s\n", program,
                     std::strerror(error));
        return 1;
    }
    return 0;
}

}  // namespace vemo
