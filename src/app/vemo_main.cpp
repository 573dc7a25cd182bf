// vemo: the report of this system's live snapshot, or who holds a file.
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "change_runs.h"
#include "command_line.h"
#include "file_arguments.h"
#include "host_system.h"
#include "host_source.h"
#include "image_models.h"
#include "inet_arguments.h"
#include "linux_lines.h"
#include "operand_examination.h"
#include "output_watch.h"
#include "privilege_guard.h"
#include "signal_run.h"
#include "terminal_output.h"
#ifdef VEMO_TOP
#include "top_run.h"
#endif
#include "user_arguments.h"
#include "os2_run.h"

namespace {

const int EXIT_FAILED = 1;
const int EXIT_BAD_IMAGE = 2;  // as vemo-replay refuses an image; --top without a terminal

#ifdef VEMO_TOP
#define VEMO_USAGE_TOP_SYNOPSIS                                                        \
    "       vemo --top [--interval SECONDS] " VEMO_USAGE_READER_SYNOPSIS "[-p PID]...\n" \
    "            [-u USER]... [-c NAME]... [-d LIST]... [-m PATH]... [+d DIR]...\n"   \
    "            [+D DIR]... [-i [ADDR]]... [-s P:S]... [--] [FILE]...\n"
#else
// Defined as empty rather than left out, because USAGE_HEAD pastes it between string literals and
// an unknown name there would not compile.
#define VEMO_USAGE_TOP_SYNOPSIS ""
#endif

const char USAGE_HEAD[] =
    "usage: vemo " VEMO_USAGE_PIDS_SYNOPSIS "[--raw] " VEMO_USAGE_READER_SYNOPSIS
    "[-p PID]... [-u USER]...\n"
    "            [-c NAME]... [-d LIST]... [-m PATH]... [+d DIR]... [+D DIR]...\n"
    "            [-i [ADDR]]... [-s P:S]... [--] [FILE]...\n"
    "       vemo -k [--signal SIG] [--ask] [--raw] " VEMO_USAGE_READER_SYNOPSIS "[-p PID]...\n"
    "            [-u USER]... [-c NAME]... [-d LIST]... [-s P:S]...\n"
    "            (-m PATH | +d DIR | +D DIR | -i ADDR | [--] FILE)...\n"
    "       vemo " VEMO_USAGE_PIDS_SYNOPSIS "[--raw] " VEMO_USAGE_READER_SYNOPSIS
    "[-p PID]... [-u USER]...\n"
    "            [-c NAME]... [-d LIST]... [-m PATH]... --deleted\n"
    "       vemo " VEMO_USAGE_JSON_SYNOPSIS "[--raw] " VEMO_USAGE_READER_SYNOPSIS
    "[-p PID]... [-u USER]...\n"
    "            [-c NAME]... [-d LIST]... [-m PATH]... [+d DIR]... [+D DIR]...\n"
    "            [-i [ADDR]]... [-s P:S]...\n"
    "            (--since OLD | --watch SECONDS [--count N]) [--] [FILE]...\n"
    VEMO_USAGE_TOP_SYNOPSIS
    "       vemo -h | --help | -V | --version\n"
    "Writes which process has which file open, from one snapshot of\n"
    "this system: the process table, then the files no process accounts for.\n"
    "With FILE, writes who holds each FILE (any path or link to it): for each\n"
    "open description of it, the process that holds it in its own right, then\n"
    "those that inherited it, each with the ancestor it came from and its\n"
    "descriptor numbers. A unix socket's file names the sockets bound to it,\n"
    "and /proc/PID/fd/N the pipe (both ends), socket or eventfd behind it.\n"
    "PORT/tcp and PORT/udp (PORT 0 to 65535; the protocol in any case) name\n"
    "the TCP or UDP sockets, IPv4 and IPv6, with that port at either end, and\n"
    ":PORT those of both; ./PORT/tcp is a file of that name.\n";

const char USAGE_TAIL[] =
    "Exit status: 0 the report written, something holds a FILE, or a process\n"
    "is selected; 1 no report, nothing holds any FILE, no process is selected\n"
    "(said on standard error, nothing on standard output), or a signal could\n"
    "not be sent; 2 usage, or an image for --since that cannot be used.\n";

// What changed since an image, or every interval; on this host's source.
int changesRun(const vemo::CommandLine& line, const vemo::Question& question) {
    // Both kinds of run need a live source: --watch for its snapshots, --since for the one that
    // the old image is compared with.
    std::unique_ptr<vemo::SnapshotSource> source = vemo::makeHostSource(line.reader);
    if (!source) {
        std::fputs("vemo: no snapshot source on this host\n", stderr);
        return EXIT_FAILED;
    }
    vemo::ChangeRun run;
    run.json = line.json;
    run.seconds = line.watch;
    run.count = line.count;
    // The caller has refused --since together with --watch, so past this point line.since names an
    // image.
    if (line.watch > 0)
        return vemo::watchChanges(*source, question, run, stdout, stderr);
    vemo::SnapshotModel before, now;
    std::string error;
    // The old image is read before the live system, so one that cannot be used costs no snapshot
    // and gives status 2, while a snapshot that fails below gives 1.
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
    accepted.narrowing = true;
    accepted.kill = true;
    accepted.inet = true;
    accepted.reader = vemo::knownHostReader("bpf");
    accepted.json = true;
#ifdef VEMO_TOP
    // Set only in builds with VEMO_TOP, the same condition that guards the usage text and the code
    // that runs it.
    accepted.top = true;
#endif
    if (!vemo::readCommandLine(argc, argv, "vemo", {USAGE_HEAD, USAGE_TAIL}, accepted, &line, &status))
        return status;
    vemo::endWhenOutputCloses(STDOUT_FILENO, "vemo", line.hasSince || line.watch > 0);
    // Runs parallel to line.operands, one entry for each index. An entry whose operand is no port
    // stays as constructed, and the loops below ask asksPort() to tell the two apart. For the
    // operands "notes.txt" and "80/tcp", only ports[1] asks for a port.
    std::vector<vemo::FileQuestion> ports(line.operands.size());
    for (std::size_t i = 0; i < line.operands.size(); ++i) {
        const std::string& file = line.operands[i];
        if (line.deleted && line.kinds[i] != vemo::OperandKind::Mount)
            return vemo::usageError("vemo", "--deleted asks about no FILE, only -m");
        // Passed over before the check for an empty operand, since the usage lets -i stand without
        // ADDR: that asks about inet sockets and is not a missing file name.
        if (line.kinds[i] == vemo::OperandKind::Inet)
            continue;
        if (file.empty())
            return vemo::usageError("vemo", vemo::quoted(file) + " is not a file name");
        if (line.kinds[i] == vemo::OperandKind::File && !vemo::readPortQuestion(file, &ports[i]))
            return vemo::usageError("vemo", vemo::quoted(file) + " is not a port from 0 to 65535");
    }
    // From here on, changes means that the run ends in changesRun; the checks below refuse the
    // options that such a run has no use for.
    const bool changes = line.hasSince || line.watch > 0;
    if (line.hasSince && line.watch > 0)
        return vemo::usageError("vemo", "--since and --watch do not go together");
    // A count of 0 is the same as no --count here.
    if (line.count && line.watch == 0)
        return vemo::usageError("vemo", "--count goes with --watch");
    if (changes && line.deleted)
        return vemo::usageError("vemo", "--deleted does not go with --since or --watch");
    if (line.pidsOnly && (line.json || changes || line.kill))
        return vemo::usageError("vemo", "-t does not go with --json, -k, --since or --watch");
    if (!line.states.empty() && !vemo::asksSockets(line, ports))
        return vemo::usageError("vemo", "-s goes with -i or a port");
    if ((line.signal || line.ask) && !line.kill)
        return vemo::usageError("vemo", "--signal and --ask go with -k");
    // A signal for every process is never what a slip of the keyboard
    // should send.
    if (line.kill && line.operands.empty())
        return vemo::usageError("vemo", "-k needs FILE, -m PATH, a port, -i, +d DIR or +D DIR");
    // Nor is every inet socket, or every one of a protocol.
    for (std::size_t i = 0; line.kill && i < line.operands.size(); ++i) {
        // An empty string from readInetSpec means that the operand was read. A spec with neither
        // host nor port is refused; one with a port sets hasPort and passes, even without a host.
        // One that cannot be read is not refused here but meets inetQuestion further down.
        vemo::InetQuestion inet;
        if (line.kinds[i] == vemo::OperandKind::Inet &&
            vemo::readInetSpec(line.operands[i], &inet).empty() && inet.host.empty() &&
            !inet.hasPort)
            return vemo::usageError("vemo", "-k needs -i with a host or a port");
    }
    if (line.kill && (line.json || changes || line.deleted))
        return vemo::usageError("vemo", "-k does not go with --json, --deleted, --since or --watch");
    if (line.hasInterval && !line.top)
        return vemo::usageError("vemo", "--interval goes with --top");
    if (line.top && (line.json || changes || line.kill || line.deleted || line.pidsOnly || line.raw))
        return vemo::usageError("vemo", "--top does not go with --json, -k, -t, --raw, --deleted, "
                                        "--since or --watch");
#ifdef VEMO_TOP
    // Comes after the checks for options that clash, so a wrong command line is reported as such
    // first, and before users are looked up or files examined, so a run without a terminal does
    // none of that work.
    if (line.top && !vemo::topHasTerminal()) {
        std::fputs("vemo: --top needs a terminal on standard input and output\n", stderr);
        return EXIT_BAD_IMAGE;
    }
#endif

    // OS/2's kernel takes its own snapshot; any other host's is its model.
    const bool os2 = vemo::hostIsOs2();
    // Dereferenced only where os2 is true; the other hosts go through a SnapshotSource instead.
    std::unique_ptr<vemo::Os2KernelServices> kernel = vemo::makeOs2KernelServices();
    vemo::Question question;
    question.pids = line.pids;
    question.commands = line.commands;
    for (const std::string& user : line.users) {
        // Decimal digits are taken as an id whether or not an account has it, so -u 1000 passes on
        // a host without user 1000. Only a name can come back as NONE and end the run.
        question.users.push_back(vemo::examineUser(user));
        // A name is looked up here: one that names no user is a mistake.
        if (question.users.back().uid == vemo::NONE)
            return vemo::usageError("vemo", vemo::quoted(user) + " is no user here");
    }
    question.deleted = line.deleted;
    question.descriptors = line.descriptors;
    // Every file operand's examination begins at once, so that those on
    // filesystems that do not answer are waited for once, together.
    vemo::OperandExaminations examinations;
    // Holds, for each operand, the index that start gave it. Ports and -i operands are never
    // started and keep 0, which says nothing about them, so the second loop must pass over exactly
    // the operands that this one leaves out.
    std::vector<std::size_t> examination(line.operands.size());
    for (std::size_t i = 0; i < line.operands.size(); ++i) {
        const vemo::OperandKind kind = line.kinds[i];
        const bool tree = kind == vemo::OperandKind::Entries || kind == vemo::OperandKind::Tree;
        if (!ports[i].asksPort() && kind != vemo::OperandKind::Inet)
            examination[i] = examinations.start(line.operands[i], kind == vemo::OperandKind::Mount,
                                                !os2 && !tree);
    }
    // Second pass, in the order of the command line: each operand adds one question to
    // question.files or is dropped with the run going on. Merging it into the pass above would
    // wait for each examination before the next had begun.
    for (std::size_t i = 0; i < line.operands.size(); ++i) {
        const std::string& file = line.operands[i];
        if (ports[i].asksPort()) {
            question.files.push_back(ports[i]);
            // Set here because readPortQuestion was given only the operand; an -i question gets
            // its states through inetQuestion instead.
            question.files.back().states = line.states;
            continue;
        }
        if (line.kinds[i] == vemo::OperandKind::Inet) {
            vemo::FileQuestion inet;
            // False drops this operand alone; the others are still asked.
            if (vemo::inetQuestion(file, line.states, "vemo", &inet))
                question.files.push_back(inet);
            continue;
        }
        const vemo::OperandKind kind = line.kinds[i];
        const bool tree = kind == vemo::OperandKind::Entries || kind == vemo::OperandKind::Tree;
        // Uses the index stored by the first pass, which is valid here because ports and -i
        // operands have already gone on to the next turn.
        vemo::ExaminedOperand examined = examinations.take(examination[i]);
        std::string shown;
        vemo::appendEscaped(&shown, file.data(), file.size());
        // Being unanswered is a notice and not by itself a reason to drop the operand: unless
        // error is set too, its question is still asked below.
        if (!examined.unanswered.empty())
            std::fprintf(stderr, "vemo: %s: %s\n", shown.c_str(), examined.unanswered.c_str());
        if (tree) {
            // As its examination found it: a filesystem that did not answer
            // leaves the tree asked by its path.
            if (examined.error.empty() && examined.unanswered.empty() &&
                !examined.question.directory)
                examined.error = "not a directory";
            // Set even where error is, since OS/2 goes on to ask such an operand; elsewhere the
            // check below drops it.
            examined.question.tree = kind == vemo::OperandKind::Tree ? vemo::TreeDepth::Whole
                                                                     : vemo::TreeDepth::Entries;
        }
        // OS/2 matches the argument as given. Elsewhere a file that cannot
        // be examined gets its error line and no answer: by its path alone
        // it would seldom be found, and its empty block would read as
        // "nothing holds it".
        if (!examined.error.empty() && !os2) {
            // The operand is dropped but the run goes on. With one missing file and one good one,
            // the first gets this line and the second its answer.
            std::fprintf(stderr, "vemo: %s: %s\n", shown.c_str(), examined.error.c_str());
            continue;
        }
        question.files.push_back(examined.question);
    }
    // A question without files is what a run without operands asks, so going on after every
    // operand was dropped would answer something the user did not ask. For a single file that
    // cannot be examined, its error line is all that is written and the status is 1.
    if (!line.operands.empty() && question.files.empty())
        return EXIT_FAILED;
    vemo::RunOptions options;
    options.json = line.json;
    options.pidsOnly = line.pidsOnly;
    if (line.kill) {
        vemo::SignalRun run;
        // A signal of 0 means that --signal was not given, as in the check that ties it to -k; the
        // default is then SIGKILL.
        run.signal = line.signal ? line.signal : SIGKILL;
        run.ask = line.ask;
        // Captures run by value because it is local to this block, while options.act is called
        // after the block has ended. A reference would dangle.
        options.act = [run](const std::vector<vemo::AnsweredProcess>& processes) {
            return vemo::signalProcesses(processes, run, stdout, stderr);
        };
    }
    // Leaves before a source is made, as changesRun makes its own. The options built above are not
    // passed on: it takes --json from line, and -k and -t have been refused with it.
    if (changes)
        return changesRun(line, question);
#ifdef VEMO_TOP
    if (line.top) {
        std::unique_ptr<vemo::SnapshotSource> source = vemo::makeHostSource(line.reader);
        if (!source) {
            std::fputs("vemo: no snapshot source on this host\n", stderr);
            return EXIT_FAILED;
        }
        // The source is local to this block, so it lives until runTop returns. The status goes out
        // as it is, and neither options nor the aligned output below is reached.
        return vemo::runTop(*source, question, line.interval, stderr);
    }
#endif
    std::unique_ptr<vemo::SnapshotSource> source;
    // On OS/2 source stays null; the lambda below tests the same flag and so never dereferences it
    // there.
    if (!os2) {
        source = vemo::makeHostSource(line.reader);
        if (!source) {
            std::fputs("vemo: no snapshot source on this host\n", stderr);
            return EXIT_FAILED;
        }
    }
    // Takes its stream as a parameter so that the same run can write straight to stdout or be
    // handed to writeAligned. Capturing by reference is enough, since it is not kept beyond this
    // function.
    auto answer = [&](std::FILE* out) {
        return os2 ? vemo::vemo(*kernel, question, options, out, stderr)
                        : vemo::vemo(*source, question, options, out, stderr);
    };
    // A terminal gets aligned columns; a pipe or file the tabs scripts read.
    if (vemo::isTerminal(stdout) && !line.raw && !line.json && !line.pidsOnly && !line.kill)
        return vemo::writeAligned("vemo", stdout, stderr, answer);
    // With -k the run comes here even on a terminal: options.act writes to stdout itself, whatever
    // stream the answer is given.
    return answer(stdout);
}

// The run is a function of its own so that its locals, the examinations among them, are destroyed
// before endLeavingHeldExaminations is called with its status.
int main(int argc, char** argv) {
    return vemo::endLeavingHeldExaminations(answer(argc, argv));
}
