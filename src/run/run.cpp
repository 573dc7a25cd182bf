/*
 * Carries one question through to an exit status. The source is narrowed to what the question
 * needs and then collected into a model, from which an Answer is built. That answer goes to the
 * caller's act, or to out as pids, JSON or text. Nothing is written to out until the answer is
 * known to name something, so a failed snapshot or an empty answer leaves it untouched. Messages
 * go to err, and write errors are looked for once, after the report.
 */
#include "run.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "answer_text.h"
#include "linux_lines.h"
#include "write_errors.h"
#include "answer_json.h"

namespace vemo {

namespace {

// The line that says an answer names nothing; empty where the lines
// about pids that no process has say it already.
std::string nothingNamed(const Question& question, const Answer& answer) {
    if (question.deleted)
        return "no file whose name is gone is held";
    // With several FILEs no single one can be blamed; a lone one is named as the user typed it,
    // passed through appendEscaped.
    if (question.asksFiles()) {
        if (question.files.size() > 1)
            return "nothing holds any FILE";
        std::string shown = "nothing holds ";
        const std::string& argument = question.files.front().argument;
        appendEscaped(&shown, argument.data(), argument.size());
        return shown;
    }
    if (!answer.selection().rows.empty())
        return "nothing selected by -d";
    // Silence is right only if the pids were the whole selection: with a user or command filter as
    // well, the missing pids do not explain the empty answer.
    if (!answer.missingPids.empty() && question.users.empty() && question.commands.empty())
        return "";
    return "no process selected";
}

void writePids(const std::vector<AnsweredProcess>& processes, std::FILE* out) {
    std::string text;
    for (const AnsweredProcess& process : processes)
        text += std::to_string(process.pid) + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
    noteWrite(out);
}

}  // namespace

std::vector<AnsweredProcess> answeredProcesses(const SnapshotModel& model, const Answer& answer) {
    std::vector<AnsweredProcess> processes;
    // Start times are indexed by process row, so they count only when there is one for each row.
    const bool started = model.startTimes.size() == model.processes.size();
    for (std::uint32_t row : answer.processes) {
        std::string name;
        appendShownName(&name, model, model.processes[row]);
        processes.push_back(AnsweredProcess{model.processes[row].pid, std::move(name), started,
                                            started ? model.startTimes[row] : 0});
    }
    // Sorting puts equal pids side by side, as std::unique needs; stability keeps the first row
    // answered: 7, 3, 7 becomes 3, 7.
    std::stable_sort(processes.begin(), processes.end(),
                     [](const AnsweredProcess& a, const AnsweredProcess& b) { return a.pid < b.pid; });
    processes.erase(std::unique(processes.begin(), processes.end(),
                                [](const AnsweredProcess& a, const AnsweredProcess& b) {
                                    return a.pid == b.pid;
                                }),
                    processes.end());
    return processes;
}

int vemo(SnapshotSource& source, const Question& question, const RunOptions& options,
         std::FILE* out, std::FILE* err) {
    const char* program = options.program;
    const std::string named = options.snapshotName.empty() ? "" : options.snapshotName + ": ";
    try {
        SnapshotModel model;
        std::string error;
        source.narrowTo(scopeOf(question));
        if (!source.collect(&model, &error)) {
            std::fprintf(err, "%s: %s%s\n", program, named.c_str(), error.c_str());
            return 1;
        }
        Answer answer(model, question, options.json);
        // Reported even when other processes are found; a missing pid alone does not change the
        // status.
        for (std::uint32_t pid : answer.missingPids)
            std::fprintf(err, "%s: %sno process %u\n", program, named.c_str(), unsigned(pid));
        if (!answer.found()) {
            std::string line = nothingNamed(question, answer);
            if (!line.empty())
                std::fprintf(err, "%s: %s%s\n", program, named.c_str(), line.c_str());
            return 1;
        }
        std::vector<AnsweredProcess> processes;
        if (options.pidsOnly || options.act)
            processes = answeredProcesses(model, answer);
        if (options.act)
            return options.act(processes);
        if (options.pidsOnly)
            writePids(processes, out);
        else if (options.json)
            writeAnswerJson(model, question, answer, out);
        else
            writeAnswerText(model, question, answer, out);
        if (int error = writeFailure(out)) {
            std::fprintf(err, "%s: cannot write the report to standard output: %s\n", program,
                         std::strerror(error));
            return 1;
        }
        // An answer can be found and still name no process; under -t that printed nothing, so the
        // status is 1.
        return options.pidsOnly && processes.empty() ? 1 : 0;
    } catch (const std::bad_alloc&) {
        // Sends out the part of the report still buffered, so that it comes before the message.
        std::fflush(out);
        std::fprintf(err, "%s: out of memory while writing the report\n", program);
        return 1;
    }
}

int vemo(SnapshotSource& source, std::FILE* out, std::FILE* err, const char* program) {
    RunOptions options;
    options.program = program;
    return vemo(source, Question(), options, out, err);
}

}  // namespace vemo
