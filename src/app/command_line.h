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
#define VEMO_USAGE_READER_OPTION \
    "      --reader=READER  read descriptors by the kernel's walk (bpf) or\n" \
    "                 from /proc (proc) alone; by default bpf where it loads\n"

// The options that select processes, in usage texts: the same words in
// every program's help.
#define VEMO_USAGE_SELECT_SYNOPSIS "[-p PID]... [-u USER]... [-c NAME]... "
#define VEMO_USAGE_SELECT_OPTIONS \
    "  -p, --pid PID  only process PID: the files it holds in its own right and\n" \
    "                 those it inherited, with where each came from\n" \
    "  -u, --user USER\n" \
    "                 only the processes of USER, a user name or id\n" \
    "  -c, --command NAME\n" \
    "                 only the processes whose command name or PROCESS column\n" \
    "                 begins with NAME; /REGEX/: matches the expression\n" \
    "                 Each of -p, -u and -c is repeatable; a process is selected\n" \
    "                 when it matches one of each of them that is given.\n"

// The --json option in usage texts, where the build has it: the same words
// in every program's help.
#ifdef VEMO_JSON
#define VEMO_USAGE_JSON_SYNOPSIS "[--json] "
#define VEMO_USAGE_JSON_OPTION "      --json     the whole answer as one JSON document\n"
#else
#define VEMO_USAGE_JSON_SYNOPSIS ""
#define VEMO_USAGE_JSON_OPTION ""
#endif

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
    bool inet = false;  // -i [SPEC], --inet[=SPEC], -s PROTOCOL:STATES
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
    long count = 0;         // --count: intervals; 0, until interrupted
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
};

// Reads argv. Help and version are written to standard output at once;
// a usage error to standard error as one line. Returns true when the
// program is to run on *line; false with the exit status in *status: 0
// after help or version, 1 when standard output cannot be written, 2 on a
// usage error.
bool readCommandLine(int argc, char** argv, const char* program, const char* usage,
                     OptionSet accepted, CommandLine* line, int* status);

// Writes "PROGRAM: MESSAGE (see PROGRAM --help)" to standard error and
// returns the usage status, 2.
int usageError(const char* program, const std::string& message);

// An argument as messages quote it: in single quotes, its bytes escaped as
// the report escapes paths, so that an empty or unprintable one shows.
std::string quoted(const std::string& argument);

}  // namespace vemo

#endif
