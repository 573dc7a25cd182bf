// vemo-replay IMAGE [FILE]...: the report of a saved snapshot image, or the
// answer vemo gave at that moment.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "change_runs.h"
#include "command_line.h"
#include "file_arguments.h"
#include "host_source.h"
#include "image_file.h"
#include "image_models.h"
#include "inet_arguments.h"
#include "linux_lines.h"
#include "terminal_output.h"
#include "model_image.h"
#include "model_image_source.h"
#include "operand_examination.h"
#include "output_watch.h"
#include "privilege_guard.h"
#include "replay_platform.h"
#include "snapshot_image.h"
#include "user_arguments.h"
#include "os2_run.h"

namespace {

// Distinct from the report's own failure status: the input was unusable.
const int EXIT_BAD_INPUT = 2;

const char USAGE_HEAD[] =
    "usage: vemo-replay " VEMO_USAGE_PIDS_SYNOPSIS "[--raw] " VEMO_USAGE_SELECT_SYNOPSIS
    "[-d LIST]...\n"
    "            [-m PATH]... [+d DIR]... [+D DIR]... [-i [ADDR]]... [-s P:S]...\n"
    "            [--] IMAGE [FILE]...\n"
    "       vemo-replay " VEMO_USAGE_PIDS_SYNOPSIS "[--raw] " VEMO_USAGE_SELECT_SYNOPSIS
    "[-d LIST]...\n"
    "            [-m PATH]... --deleted [--] IMAGE\n"
    "       vemo-replay " VEMO_USAGE_JSON_SYNOPSIS "[--raw] " VEMO_USAGE_SELECT_SYNOPSIS
    "[-d LIST]...\n"
    "            [-m PATH]... [+d DIR]... [+D DIR]... [-i [ADDR]]... [-s P:S]...\n"
    "            --since OLD [--] IMAGE [FILE]...\n"
    "       vemo-replay -h | --help | -V | --version\n"
    "Writes the report of the snapshot image IMAGE (\"-\" for standard input),\n"
    "exactly as vemo writes it for that snapshot; with FILE, -p, -u or -c, the\n"
    "answer vemo gives. In a Linux image a FILE is found by its path here, or\n"
    "by its device and inode where it can be examined here, a unix socket by\n"
    "the path it was bound to; PORT/tcp and PORT/udp (PORT 0 to 65535) name\n"
    "the sockets with that port at either end, :PORT those of both (./PORT/tcp\n"
    "is a file). A filesystem (-m PATH, or a mount point as FILE) is asked only\n"
    "of an image of this machine since its boot. In an OS/2 image\n"
    "a FILE is found by its path as given, ignoring case. A USER name is\n"
    "matched with the user names the image keeps, and for a user it keeps\n"
    "without a name, with the user id the name has here.\n";

const char USAGE_TAIL[] =
    "Exit status: 0 the report written, something holds a FILE, or a process\n"
    "is selected; 1 the report failed, nothing holds any FILE, or no process\n"
    "is selected; 2 usage, or an image that cannot be used.\n";

// Set once the command line is read: whether a terminal gets the answer in
// aligned columns.
bool alignedOnTerminal = false;

// The answer written to standard output: aligned on a terminal, else in
// its tab-separated form.
int answered(const std::function<int(std::FILE*)>& answer) {
    if (alignedOnTerminal && vemo::isTerminal(stdout))
        return vemo::writeAligned("vemo-replay", stdout, stderr, answer);
    return answer(stdout);
}

// Returns the status for unusable input, so callers can refuse and return in one statement.
int refuse(const std::string& message) {
    std::fprintf(stderr, "vemo-replay: %s\n", message.c_str());
    return EXIT_BAD_INPUT;
}

// An image read whole into a model; false, with the refusal's status in
// *status, where it cannot be used.
bool readModel(const std::string& file, vemo::SnapshotModel* model, int* status) {
    std::string error, shown;
    if (file == "-")
        shown = "standard input";
    else
        vemo::appendEscaped(&shown, file.data(), file.size());
    if (vemo::readImageModel(file, model, &error))
        return true;
    *status = refuse(shown + ": " + error);
    return false;
}

// Whether model is of this machine since its boot, where a device number
// names what it names here.
bool ofThisBoot(const vemo::SnapshotModel& model, const std::string& bootId) {
    return !bootId.empty() && model.convention == vemo::Convention::Linux &&
           model.bootId.present() && model.textOf(model.bootId) == bootId;
}

}  // namespace

// The whole run; main ends it.
static int replay(int argc, char** argv) {
    vemo::refuseGainedPrivileges("vemo-replay");
    vemo::CommandLine line;
    int status = 0;
    vemo::OptionSet accepted;
    accepted.pid = true;
    accepted.deleted = true;
    accepted.since = true;
    accepted.narrowing = true;
    accepted.mount = true;
    accepted.inet = true;
    accepted.json = true;
    if (!vemo::readCommandLine(argc, argv, "vemo-replay", {USAGE_HEAD, USAGE_TAIL}, accepted, &line, &status))
        return status;
    vemo::endWhenOutputCloses(STDOUT_FILENO, "vemo-replay", line.hasSince);
    // The image is the first operand given as a FILE would be.
    for (std::size_t i = 0; i < line.operands.size(); ++i) {
        if (line.kinds[i] == vemo::OperandKind::File) {
            std::rotate(line.operands.begin(), line.operands.begin() + long(i),
                        line.operands.begin() + long(i) + 1);
            std::rotate(line.kinds.begin(), line.kinds.begin() + long(i),
                        line.kinds.begin() + long(i) + 1);
            break;
        }
    }
    if (line.operands.empty() || line.kinds[0] != vemo::OperandKind::File)
        return vemo::usageError("vemo-replay", "missing image file");
    std::vector<vemo::FileQuestion> ports(line.operands.size());
    for (std::size_t i = 0; i < line.operands.size(); ++i) {
        const std::string& operand = line.operands[i];
        if (line.kinds[i] == vemo::OperandKind::Inet)
            continue;
        if (operand.empty())
            return vemo::usageError("vemo-replay", vemo::quoted(operand) + " is not a file name");
        if (i > 0 && line.kinds[i] == vemo::OperandKind::File &&
            !vemo::readPortQuestion(operand, &ports[i]))
            return vemo::usageError("vemo-replay",
                                    vemo::quoted(operand) + " is not a port from 0 to 65535");
    }
    for (std::size_t i = 1; i < line.operands.size(); ++i)
        if (line.deleted && line.kinds[i] != vemo::OperandKind::Mount)
            return vemo::usageError("vemo-replay", "--deleted asks about no FILE, only -m");
    if (line.pidsOnly && (line.json || line.hasSince))
        return vemo::usageError("vemo-replay", "-t does not go with --json or --since");
    if (!line.states.empty() && !vemo::asksSockets(line, ports))
        return vemo::usageError("vemo-replay", "-s goes with -i or a port");
    if (line.hasSince && line.deleted)
        return vemo::usageError("vemo-replay", "--deleted does not go with --since");
    const std::string& name = line.operands[0];

    vemo::RunOptions options;
    options.program = "vemo-replay";
    options.json = line.json;
    options.pidsOnly = line.pidsOnly;
    alignedOnTerminal = !line.raw && !line.json && !line.pidsOnly;
    if (name == "-")
        options.snapshotName = "standard input";
    else
        vemo::appendEscaped(&options.snapshotName, name.data(), name.size());

    // The snapshots are read before the operands are examined: whether they
    // are of this machine since its boot decides what a filesystem means.
    vemo::SnapshotModel before, after;
    vemo::SnapshotImage image;
    bool modelImage = true;
    if (line.hasSince) {
        if (!readModel(line.since, &before, &status) || !readModel(name, &after, &status))
            return status;
    } else {
        std::vector<vemo::UCHAR> bytes;
        std::string error;
        if (!vemo::readImageFile(name, &bytes, &error))
            return refuse(options.snapshotName + ": " + error);
        modelImage = vemo::beginsLikeModelImage(bytes);
        if (modelImage ? !vemo::parseModelImage(bytes, &after, &error)
                       : !vemo::parseImage(bytes, &image, &error))
            return refuse(options.snapshotName + ": " + error);
    }
    const std::string bootId = vemo::hostBootId();
    const bool thisBoot = modelImage && ofThisBoot(after, bootId) &&
                          (!line.hasSince || ofThisBoot(before, bootId));

    // The snapshot may be of another machine or moment: a FILE's path
    // counts beside its device and inode, and one that cannot be examined
    // here is still found by its path.
    vemo::Question question;
    question.pids = line.pids;
    question.deleted = line.deleted;
    question.commands = line.commands;
    question.descriptors = line.descriptors;
    // A name need not be a user here: the image keeps the names it had.
    for (const std::string& user : line.users)
        question.users.push_back(vemo::examineUser(user));
    question.sameSystem = false;
    // A filesystem is known by its device number, which names it only in a
    // snapshot of this boot.
    for (std::size_t i = 1; i < line.operands.size(); ++i)
        if (line.kinds[i] == vemo::OperandKind::Mount && !thisBoot)
            return refuse("-m " + vemo::quoted(line.operands[i]) + ": " +
                          (line.hasSince ? "the images are" : options.snapshotName + " is") +
                          " not of this machine since its boot");
    // Examined all at once, so that dead filesystems are waited for once.
    vemo::OperandExaminations examinations;
    std::vector<std::size_t> examination(line.operands.size());
    for (std::size_t i = 1; i < line.operands.size(); ++i) {
        const vemo::OperandKind kind = line.kinds[i];
        const bool tree = kind == vemo::OperandKind::Entries || kind == vemo::OperandKind::Tree;
        if (!ports[i].asksPort() && kind != vemo::OperandKind::Inet)
            examination[i] = examinations.start(line.operands[i], kind == vemo::OperandKind::Mount,
                                                thisBoot && !tree);
    }
    for (std::size_t i = 1; i < line.operands.size(); ++i) {
        if (ports[i].asksPort()) {
            question.files.push_back(ports[i]);
            question.files.back().states = line.states;
            continue;
        }
        if (line.kinds[i] == vemo::OperandKind::Inet) {
            vemo::FileQuestion inet;
            if (vemo::inetQuestion(line.operands[i], line.states, "vemo-replay", &inet))
                question.files.push_back(inet);
            continue;
        }
        // A file that cannot be examined here is asked by its path.
        vemo::ExaminedOperand examined = examinations.take(examination[i]);
        if (!examined.unanswered.empty()) {
            std::string shown;
            vemo::appendEscaped(&shown, line.operands[i].data(), line.operands[i].size());
            std::fprintf(stderr, "vemo-replay: %s: %s\n", shown.c_str(), examined.unanswered.c_str());
        }
        question.files.push_back(examined.question);
        if (line.kinds[i] == vemo::OperandKind::Tree)
            question.files.back().tree = vemo::TreeDepth::Whole;
        else if (line.kinds[i] == vemo::OperandKind::Entries)
            question.files.back().tree = vemo::TreeDepth::Entries;
    }

    if (line.hasSince) {
        vemo::ChangeRun run;
        run.program = "vemo-replay";
        run.json = line.json;
        return vemo::writeChangesSince(before, after, question, run, stdout, stderr);
    }
    if (modelImage) {
        vemo::ModelImageSource source(std::move(after));
        return answered([&](std::FILE* out) {
            return vemo::vemo(source, question, options, out, stderr);
        });
    }
    vemo::ReplayPlatform platform(std::move(image.buffer), image.base, std::move(image.modules),
                                  true);
    return answered([&](std::FILE* out) {
        return vemo::vemo(platform, question, options, out, stderr);
    });
}

int main(int argc, char** argv) {
    return vemo::endLeavingHeldExaminations(replay(argc, argv));
}
