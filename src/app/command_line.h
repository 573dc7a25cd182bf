// The command line as every program reads it: -h/--help and -V/--version
// answered alike, "--" ends the options, options and operands in any order,
// and one wording for usage errors.
#ifndef VEMO_COMMAND_LINE_H
#define VEMO_COMMAND_LINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "descriptor_filter.h"
#include "inet_question.h"

// The --reader option in usage texts, for the programs that take a live
// snapshot.
#define VEMO_USAGE_READER_SYNOPSIS "[--reader=READER] "

// The options that select processes, in usage texts.
#define VEMO_USAGE_SELECT_SYNOPSIS "[-p PID]... [-u USER]... [-c NAME]... "

// The --json option in usage texts; and with -t, which does not go with it.
#define VEMO_USAGE_JSON_SYNOPSIS "[--json] "
#define VEMO_USAGE_PIDS_SYNOPSIS "[-t | --json] "

namespace vemo {

// The options a program takes besides -h, -V and their long forms.
struct OptionSet {
    // -p PID, --pid PID, --pid=PID; with it -u USER, --user USER and
    // -c NAME, --command NAME: all repeatable, they select processes.
    bool pid = false;
    bool json = false;  // --json
    bool reader = false;  // --reader READER, --reader=READER: bpf or proc
    bool mount = false;   // -m PATH, --mount PATH, --mount=PATH; repeatable
    bool deleted = false;  // --deleted
    bool since = false;    // --since IMAGE
    bool watch = false;    // --watch SECONDS, --count N
    // -t, -d LIST, +d DIR, +D DIR and --raw: pids alone, descriptors,
    // directories, tabs on a terminal.
    bool narrowing = false;
    bool kill = false;  // -k, --signal SIG, --ask
    bool inet = false;  // -i [ADDR], --inet[=ADDR], -s PROTOCOL:STATES
    bool top = false;   // --top, --interval SECONDS
};

// How an operand was given: as FILE, or as the value of -m, +d, +D or -i
// (which may be empty).
enum class OperandKind { File, Mount, Entries, Tree, Inet };

struct CommandLine {
    std::vector<std::string> operands;  // in order, -m's PATHs and +d's and +D's DIRs among them
    std::vector<OperandKind> kinds;     // by operand
    bool deleted = false;
    bool hasSince = false;
    std::string since;      // --since: the earlier snapshot's image
    double watch = 0;       // --watch: seconds between snapshots; 0, no watch
    std::uint32_t count = 0;  // --count: intervals; 0, until interrupted
    std::vector<std::uint32_t> pids;    // in order, as given
    std::vector<std::string> users;     // -u, in order, as given
    std::vector<std::string> commands;  // -c, in order, as given
    bool json = false;
    std::string reader;  // empty: the best that works
    bool pidsOnly = false;         // -t
    bool raw = false;              // --raw: tabs on a terminal too
    DescriptorFilter descriptors;  // -d
    bool kill = false;             // -k
    int signal = 0;                // --signal: its number; 0, SIGKILL
    std::string signalName;        // --signal as given
    bool ask = false;              // --ask
    std::vector<StateFilter> states;  // -s
    bool top = false;              // --top
    bool hasInterval = false;
    double interval = 1;           // --interval: seconds between the view's snapshots
};

// A program's --help: its synopsis and what it does, then the lines of the
// options it takes, made from the one table of options, then its exit
// statuses.
struct Usage {
    const char* head;
    const char* tail;
};

// Reads argv. Help and version are written to standard output at once;
// a usage error to standard error as one line. Returns true when the
// program is to run on *line; false with the exit status in *status: 0
// after help or version, 1 when standard output cannot be written, 2 on a
// usage error.
bool readCommandLine(int argc, char** argv, const char* program, const Usage& usage,
                     OptionSet accepted, CommandLine* line, int* status);

// Writes "PROGRAM: MESSAGE (see PROGRAM --help)" to standard error and
// returns the usage status, 2.
int usageError(const char* program, const std::string& message);

// An argument as messages quote it: in single quotes, its bytes escaped as
// the report escapes paths, so that an empty or unprintable one shows.
std::string quoted(const std::string& argument);

}  // namespace vemo

#endif
