// vemo: the report of this system's live snapshot, or who holds a file.
#include <cstdio>
#include <string>
#include <vector>

#include "change_runs.h"
#include "command_line.h"
#include "file_arguments.h"
#include "host_platform.h"
#include "host_source.h"
#include "image_models.h"
#include "linux_lines.h"
#include "operand_examination.h"
#include "privilege_guard.h"
#include "user_arguments.h"
#include "vemo.h"

namespace {

const int EXIT_FAILED = 1;
const int EXIT_BAD_IMAGE = 2;  // as vemo-replay refuses an image

const char USAGE[] =
    "usage: vemo " VEMO_USAGE_JSON_SYNOPSIS VEMO_USAGE_READER_SYNOPSIS VEMO_USAGE_SELECT_SYNOPSIS
    "[-m PATH]... [--] [FILE]...\n"
    "       vemo " VEMO_USAGE_JSON_SYNOPSIS VEMO_USAGE_READER_SYNOPSIS VEMO_USAGE_SELECT_SYNOPSIS
    "--deleted\n"
    "       vemo " VEMO_USAGE_JSON_SYNOPSIS VEMO_USAGE_READER_SYNOPSIS VEMO_USAGE_SELECT_SYNOPSIS
    "(--since IMAGE | --watch SECONDS [--count N]) [FILE]...\n"
    "       vemo -h | --help | -V | --version\n"
    "Writes which process has which file open, from one snapshot of\n"
    "this system: the process table, then the files no process accounts for.\n"
    "With FILE, writes who holds each FILE (any path or link to it): for each\n"
    "open description of it, the process that holds it in its own right, then\n"
    "those that inherited it, each with the ancestor it came from and its\n"
    "descriptor numbers. A unix socket's file names the sockets bound to it,\n"
    "and /proc/PID/fd/N the pipe (both ends), socket or eventfd behind it.\n"
    "PORT/tcp and PORT/udp (PORT 0 to 65535) name the TCP or UDP sockets,\n"
    "IPv4 and IPv6, with that local port; ./PORT/tcp is a file of that name.\n"
    VEMO_USAGE_SELECT_OPTIONS
    "  -m, --mount PATH  who holds anything on the filesystem of PATH, by process\n"
    "                 (repeatable; a mount point or mounted block device as FILE\n"
    "                 asks the same)\n"
    "      --deleted  the files still held whose names are gone, and their bytes\n"
    "      --since IMAGE  what changed since the capture IMAGE, one line each: + for\n"
    "                 started or opened, and for ended or closed a minus sign\n"
    "      --watch SECONDS  a snapshot now, then what changed every SECONDS, until\n"
    "                 interrupted; then the processes whose descriptors grew\n"
    "      --count N  with --watch: stop after N intervals\n"
    VEMO_USAGE_JSON_OPTION
    VEMO_USAGE_READER_OPTION
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "  --             ends the options: a FILE may begin with -\n"
    "Exit status: 0 the report written, something holds a FILE, or a process\n"
    "is selected; 1 no report, nothing holds any FILE, or no process is\n"
    "selected; 2 usage, or an image for --since that cannot be used.\n";

// What changed since an image, or every interval; on this host's source.
int changesRun(const vemo::CommandLine& line, const vemo::Question& question) {
    std::unique_ptr<vemo::SnapshotSource> source = vemo::makeHostSource(line.reader);
    if (!source) {
        std::fputs("vemo: no snapshot source on this host\n", stderr);
        return EXIT_FAILED;
    }
    vemo::ChangeRun run;
    run.json = line.json;
    run.seconds = line.watch;
    run.count = line.count;
    if (line.watch > 0)
        return vemo::watchChanges(*source, question, run, stdout, stderr);
    vemo::SnapshotModel before, now;
    std::string error;
    if (!vemo::readImageModel(line.since, &before, &error)) {
        std::string shown;
        vemo::appendEscaped(&shown, line.since.data(), line.since.size());
        std::fprintf(stderr, "vemo: %s: %s\n", shown.c_str(), error.c_str());
        return EXIT_BAD_IMAGE;
    }
    if (!source->collect(&now, &error)) {
        std::fprintf(stderr, "vemo: %s\n", error.c_str());
        return EXIT_FAILED;
    }
    return vemo::writeChangesSince(before, now, question, run, stdout, stderr);
}

}  // namespace

// The whole run; main ends it.
static int answer(int argc, char** argv) {
    vemo::refuseGainedPrivileges("vemo");
    vemo::CommandLine line;
    int status = 0;
    vemo::OptionSet accepted;
    accepted.pid = true;
    accepted.mount = true;
    accepted.deleted = true;
    accepted.since = true;
    accepted.watch = true;
    accepted.reader = vemo::knownHostReader("bpf");
#ifdef VEMO_JSON
    accepted.json = true;
#endif
    if (!vemo::readCommandLine(argc, argv, "vemo", USAGE, accepted, &line, &status))
        return status;
    std::vector<vemo::FileQuestion> ports(line.operands.size());
    for (std::size_t i = 0; i < line.operands.size(); ++i) {
        const std::string& file = line.operands[i];
        if (file.empty())
            return vemo::usageError("vemo", vemo::quoted(file) + " is not a file name");
        if (!line.mounts[i] && !vemo::readPortQuestion(file, &ports[i]))
            return vemo::usageError("vemo", vemo::quoted(file) + " is not a port from 0 to 65535");
    }
    if (line.deleted && !line.operands.empty())
        return vemo::usageError("vemo", "--deleted asks about no FILE");
    const bool changes = line.hasSince || line.watch > 0;
    if (line.hasSince && line.watch > 0)
        return vemo::usageError("vemo", "--since and --watch do not go together");
    if (line.count && line.watch == 0)
        return vemo::usageError("vemo", "--count goes with --watch");
    if (changes && line.deleted)
        return vemo::usageError("vemo", "--deleted does not go with --since or --watch");

    // A kernel's own snapshot where there is one, else the host's model.
    std::unique_ptr<vemo::Platform> platform = vemo::makeHostPlatform();
    vemo::Question question;
    question.pids = line.pids;
    question.commands = line.commands;
    for (const std::string& user : line.users) {
        question.users.push_back(vemo::examineUser(user));
        // A name is looked up here: one that names no user is a mistake.
        if (question.users.back().uid == vemo::NONE)
            return vemo::usageError("vemo", vemo::quoted(user) + " is no user here");
    }
    question.deleted = line.deleted;
    for (std::size_t i = 0; i < line.operands.size(); ++i) {
        const std::string& file = line.operands[i];
        if (ports[i].asksPort()) {
            question.files.push_back(ports[i]);
            continue;
        }
        vemo::ExaminedOperand examined = vemo::examineOperand(file, line.mounts[i], !platform);
        std::string shown;
        vemo::appendEscaped(&shown, file.data(), file.size());
        if (!examined.unanswered.empty())
            std::fprintf(stderr, "vemo: %s: %s\n", shown.c_str(), examined.unanswered.c_str());
        // OS/2 matches the argument as given. Elsewhere a file that cannot
        // be examined gets its error line and no answer: by its path alone
        // it would seldom be found, and its empty block would read as
        // "nothing holds it".
        if (!examined.error.empty() && !platform) {
            std::fprintf(stderr, "vemo: %s: %s\n", shown.c_str(), examined.error.c_str());
            continue;
        }
        question.files.push_back(examined.question);
    }
    if (!line.operands.empty() && question.files.empty())
        return EXIT_FAILED;
    vemo::RunOptions options;
    options.json = line.json;
    if (changes)
        return changesRun(line, question);
    if (platform)
        return vemo::vemo(*platform, question, options, stdout, stderr);
    std::unique_ptr<vemo::SnapshotSource> source = vemo::makeHostSource(line.reader);
    if (!source) {
        std::fputs("vemo: no snapshot source on this host\n", stderr);
        return EXIT_FAILED;
    }
    return vemo::vemo(*source, question, options, stdout, stderr);
}

int main(int argc, char** argv) {
    return vemo::endLeavingHeldExaminations(answer(argc, argv));
}
