#include "change_output.h"

#include "file_question.h"
#include "line_format.h"
#include "linux_lines.h"
#include "output_sink.h"

namespace vemo {

namespace {

// Which rows of one model the question lets through.
struct ModelFilter {
    ProcessSelection processes;
    std::vector<bool> files;  // empty: every file
    const DescriptorFilter* descriptors = nullptr;
};

ModelFilter filterOf(const SnapshotModel& model, const Question& question) {
    ModelFilter filter;
    filter.processes = selectProcesses(model, question);
    filter.descriptors = &question.descriptors;
    if (!question.files.empty()) {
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
    if (change.file != NONE && (change.byWay ? !filter.descriptors->keepsWay(change.way)
                                             : change.fd != NONE &&
                                                   !filter.descriptors->keepsDescriptor(change.fd)))
        return false;
    if (filter.files.empty())
        return true;
    return change.file != NONE && filter.files[change.file];
}

void appendNumber(std::string* out, std::uint64_t value) {
    char digits[24];
    out->append(digits, std::size_t(putDecimal(digits, value) - digits));
}

}  // namespace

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
    for (const Change& change : changes) {
        const SnapshotModel& model = change.earlier() ? before : after;
        const ModelProcess& process = model.processes[change.process];
        if (!stamp.empty())
            text += stamp + "\t";
        text += change.kind == ChangeKind::Started || change.kind == ChangeKind::Opened ? "+\t"
                                                                                         : "-\t";
        if (change.file == NONE) {
            appendProcessHead(&text, model, change.process);
            appendShownName(&text, model, process);
            text.push_back('\n');
        } else {
            appendNumber(&text, process.pid);
            text.push_back('\t');
            if (change.byWay)
                text += holdingWord(change.way);
            else if (change.fd == NONE)
                text.push_back('?');
            else
                appendNumber(&text, change.fd);
            text.push_back('\t');
            appendLinuxFileLine(&text, model, change.file);
        }
        sink.maybeFlush();
    }
}

}  // namespace vemo
