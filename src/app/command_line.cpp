/*
 * Turns a program's arguments into a CommandLine, and answers --help, --version and usage mistakes
 * on the spot. One table describes the options: the argument loop looks up there how to take each
 * one, and the help text is built from the same entries, so both follow the caller's OptionSet. An
 * entry either checks and stores a value through its function, sets one boolean member, or has
 * neither and is handled by name in the loop. Operands and their kinds go into two vectors that
 * grow in step, so that index n of one belongs to index n of the other. The loop stops at the
 * first argument it refuses, leaving an exit status for the caller.
 */
#include "command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_match.h"
#include "linux_lines.h"
#include "signal_names.h"
#include "write_errors.h"

namespace vemo {

namespace {

// Kept apart from the 1 that a failed write gives, so a caller can tell a wrong command line from
// lost output.
const int EXIT_USAGE = 2;

// Writes text to standard output; the status of that.
int answer(const char* program, const std::string& text) {
    std::fputs(text.c_str(), stdout);
    noteWrite(stdout);
    // Any write error counts here, a closed pipe included: --help and --version then end with
    // status 1.
    if (int error = writeFailure(stdout)) {
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
                     std::strerror(error));
        return 1;
    }
    return 0;
}

// A pid in decimal digits only, at most 32 bits.
bool parsePid(const std::string& text, std::uint32_t* pid) {
    // strtoull would accept leading spaces and a sign, so anything but digits is refused first.
    // Ten characters are enough for 4294967295 and too few to overflow 64 bits, which leaves
    // values such as 4294967296 to the range test below. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (value > 0xFFFFFFFFull)
        return false;
    *pid = std::uint32_t(value);
    return true;
}

// An interval of snapshots: 0.01 to 86400 seconds.
bool readSeconds(const std::string& text, double* seconds) {
    char* end = nullptr;
    double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    // The empty test must come first, since end is still null for an empty text. *end refuses
    // trailing characters, as in 5s. The range is written as a negated conjunction because strtod
    // also reads nan, for which every comparison is false: this way it is refused.
    if (text.empty() || *end || !(value >= 0.01 && value <= 86400))
        return false;
    *seconds = value;
    return true;
}

// Every option of the programs, once: how it is written, which programs
// take it, what it does, and its lines in --help, which are made from here.
struct Option {
    // The lookups take a letter of 0 to mean a search by name, so an entry with 0 here is reached
    // by its long form only.
    char letter;             // 0: no short form
    const char* name;        // the long form
    // Its first two characters also decide how far optionsHelp indents the entry.
    const char* shown;       // as --help shows it
    // A pointer to a member of OptionSet, so one table serves every program: the same entry is on
    // or off by the set a program passes in.
    bool OptionSet::*taken;  // the programs that take it; null: every one
    const char* help;        // what it does, a line each, in --help
    // An option with a value: what it needs, in its message, and what it
    // does with the value (the message of what is wrong with it, or "").
    const char* needs;
    // Returns an empty string once the value is stored, otherwise the message that usageError
    // prints. The lambdas in the table capture nothing, which is what lets them convert to this
    // plain pointer.
    std::string (*add)(const std::string& value, CommandLine* line);
    // An entry has add or set or neither, not both. One with neither is found by no lookup and
    // needs its own branch in readCommandLine.
    bool CommandLine::*set;  // an option without a value: what it sets
};

// The order here is the order of --help. A new option that takes a value needs needs and add, and
// one without a value needs set; the loop then handles it with no further change.
const Option OPTIONS[] = {
    {'p', "--pid", "-p, --pid PID", &OptionSet::pid,
     "only process PID: the files it holds in its own right and\n"
     "those it inherited, with where each came from",
     "a process identifier",
     [](const std::string& value, CommandLine* l) -> std::string {
         std::uint32_t pid = 0;
         if (!parsePid(value, &pid))
             return quoted(value) + " is not a process identifier";
         // Repeated options add up, and a pid given twice is kept twice.
         l->pids.push_back(pid);
         return "";
     },
     nullptr},
    {'u', "--user", "-u, --user USER", &OptionSet::pid,
     "only the processes of USER, a user name or id", "a user",
     [](const std::string& value, CommandLine* l) -> std::string {
         l->users.push_back(value);
         return "";
     },
     nullptr},
    {'c', "--command", "-c, --command NAME", &OptionSet::pid,
     "only the processes whose command name or PROCESS\n"
     "column begins with NAME; /REGEX/: matches the expression\n"
     "Each of -p, -u and -c is repeatable; a process is selected\n"
     "when it matches one of each of them that is given.",
     "a process name",
     [](const std::string& value, CommandLine* l) -> std::string {
         // The pattern is checked now, so a bad one is a usage error before any snapshot; what is
         // stored is still the text as typed.
         std::string wrong = commandPatternError(value);
         if (!wrong.empty())
             return quoted(value) + " " + wrong;
         l->commands.push_back(value);
         return "";
     },
     nullptr},
    {'m', "--mount", "-m, --mount PATH", &OptionSet::mount,
     "who holds anything on the filesystem of PATH, by process\n"
     "(repeatable; a mount point or mounted block device as FILE\n"
     "asks the same); with --deleted, its files whose names are gone",
     "a path",
     [](const std::string& value, CommandLine* l) -> std::string {
         l->operands.push_back(value);
         // Each push to operands needs its push to kinds, or the kinds of all later operands would
         // shift by one.
         l->kinds.push_back(OperandKind::Mount);
         return "";
     },
     nullptr},
    {0, "--dir", "+d, --dir DIR", &OptionSet::narrowing, "who holds DIR or a file in it",
     "a directory",
     [](const std::string& value, CommandLine* l) -> std::string {
         l->operands.push_back(value);
         l->kinds.push_back(OperandKind::Entries);
         return "";
     },
     nullptr},
    {0, "--tree", "+D, --tree DIR", &OptionSet::narrowing,
     "who holds DIR or a file anywhere below it, mounts included", "a directory",
     [](const std::string& value, CommandLine* l) -> std::string {
         l->operands.push_back(value);
         l->kinds.push_back(OperandKind::Tree);
         return "";
     },
     nullptr},
    // Its value is optional: read where the command line is read.
    {'i', "--inet", "-i, --inet[=ADDR]", &OptionSet::inet,
     "the inet sockets of [46][tcp|udp][@HOST][:PORT], the port\n"
     "and host at either end; alone, every inet socket",
     nullptr, nullptr, nullptr},
    {'s', "--state", "-s, --state PROTOCOL:STATE[,STATE]...", &OptionSet::inet,
     "with -i or a port: only the sockets of PROTOCOL (tcp, udp)\n"
     "in those states (^: not)",
     "PROTOCOL:STATE",
     [](const std::string& value, CommandLine* l) -> std::string {
         StateFilter filter;
         std::string wrong = readStateFilter(value, &filter);
         if (!wrong.empty())
             return quoted(value) + " " + wrong;
         l->states.push_back(filter);
         return "";
     },
     nullptr},
    {'d', "--fd", "-d, --fd LIST", &OptionSet::narrowing,
     "only the descriptors of LIST: numbers, ranges (3-9), cwd,\n"
     "rtd, txt and mem, comma-separated; ^ before each leaves\n"
     "them out in place (-d ^mem)",
     "a list of descriptors",
     [](const std::string& value, CommandLine* l) -> std::string {
         // Repeated lists all go to the same l->descriptors, and the function's own message is
         // only prefixed with the quoted value.
         std::string wrong = readDescriptorList(value, &l->descriptors);
         return wrong.empty() ? wrong : quoted(value) + " " + wrong;
     },
     nullptr},
    {'t', "--pids", "-t, --pids", &OptionSet::narrowing,
     "the pids of the answer alone, ascending, one a line", nullptr, nullptr,
     &CommandLine::pidsOnly},
    {0, "--raw", "--raw", &OptionSet::narrowing,
     "tab-separated columns on a terminal too (aligned there\n"
     "by default; elsewhere always tabs)",
     nullptr, nullptr, &CommandLine::raw},
    {'k', "--kill", "-k, --kill", &OptionSet::kill,
     "send SIGKILL to every process of the answer but this one;\n"
     "only with a FILE, a port (PORT/tcp, PORT/udp, :PORT),\n"
     "with -m, +d, +D or with -i and a host or a port; one line\n"
     "for each signalled",
     nullptr, nullptr, &CommandLine::kill},
    {0, "--signal", "--signal SIG", &OptionSet::kill,
     "with -k: send SIG, a name (TERM) or a number, instead", "a signal",
     [](const std::string& value, CommandLine* l) -> std::string {
         int number = signalNumber(value);
         if (number <= 0)
             return quoted(value) + " is not a signal";
         // The number and the spelling the user typed are both kept. Giving --signal does not set
         // kill.
         l->signal = number;
         l->signalName = value;
         return "";
     },
     nullptr},
    {0, "--ask", "--ask", &OptionSet::kill, "with -k: ask on the terminal before each", nullptr,
     nullptr, &CommandLine::ask},
    {0, "--deleted", "--deleted", &OptionSet::deleted,
     "the files still held whose names are gone, and their bytes", nullptr, nullptr,
     &CommandLine::deleted},
    {0, "--since", "--since OLD", &OptionSet::since,
     "what changed since the capture OLD, one line each: + for\n"
     "started or opened, and for ended or closed a minus sign",
     "an image",
     [](const std::string& value, CommandLine* l) -> std::string {
         if (value.empty())
             return quoted(value) + " is not a file name";
         // The flag tells a given --since from none without relying on the text of the name.
         l->hasSince = true;
         l->since = value;
         return "";
     },
     nullptr},
    {0, "--watch", "--watch SECONDS", &OptionSet::watch,
     "a snapshot now, then what changed every SECONDS, until\n"
     "interrupted; then the processes whose descriptors grew",
     "seconds",
     [](const std::string& value, CommandLine* l) -> std::string {
         double seconds = 0;
         if (!readSeconds(value, &seconds))
             return quoted(value) + " is not a number of seconds from 0.01 to 86400";
         l->watch = seconds;
         return "";
     },
     nullptr},
    {0, "--count", "--count N", &OptionSet::watch, "with --watch: stop after N intervals",
     "a number of intervals",
     [](const std::string& value, CommandLine* l) -> std::string {
         std::uint32_t count = 0;
         // A count follows the same rule as a pid, digits only and at most 32 bits. Zero is
         // refused because ChangeRun reads a count of 0 as no limit.
         if (!parsePid(value, &count) || count == 0)
             return quoted(value) + " is not a number of intervals";
         l->count = count;
         return "";
     },
     nullptr},
    {0, "--top", "--top", &OptionSet::top,
     "a full-screen live view: each process's descriptors and\n"
     "how they grow, what it holds, who holds a file; ? there\n"
     "shows its keys",
     nullptr, nullptr, &CommandLine::top},
    {0, "--interval", "--interval SECONDS", &OptionSet::top,
     "with --top: a snapshot every SECONDS (1 by default)", "seconds",
     [](const std::string& value, CommandLine* l) -> std::string {
         double seconds = 0;
         if (!readSeconds(value, &seconds))
             return quoted(value) + " is not a number of seconds from 0.01 to 86400";
         // Lets the caller tell an interval that was asked for from the default, even when both
         // are 1.
         l->hasInterval = true;
         l->interval = seconds;
         return "";
     },
     nullptr},
    {0, "--json", "--json", &OptionSet::json, "the whole answer as one JSON document", nullptr,
     nullptr, &CommandLine::json},
    {0, "--reader", "--reader=READER", &OptionSet::reader,
     "read descriptors by the kernel's walk (bpf) or\n"
     "from /proc (proc) alone; by default bpf where it loads",
     "bpf or proc",
     [](const std::string& value, CommandLine* l) -> std::string {
         if (value != "bpf" && value != "proc")
             return quoted(value) + " is not a reader: bpf or proc";
         l->reader = value;
         return "";
     },
     nullptr},
    // Read where the command line is read, in every program.
    {'h', "--help", "-h, --help", nullptr, "this text", nullptr, nullptr, nullptr},
    {'V', "--version", "-V, --version", nullptr, "the version", nullptr, nullptr, nullptr},
    {0, "--", "--", nullptr, "ends the options: an operand may begin with -", nullptr, nullptr,
     nullptr},
};

bool takes(const OptionSet& accepted, const Option& option) {
    // The null test must come first: a null member pointer cannot be applied to accepted.
    return !option.taken || accepted.*(option.taken);
}

// The options' lines of --help for the options a program takes: each as
// it is written, then what it does, a column further in.
std::string optionsHelp(const OptionSet& accepted) {
    const std::size_t COLUMN = 17;
    std::string text;
    for (const Option& option : OPTIONS) {
        if (!takes(accepted, option))
            continue;
        // Long forms line up after the place of a short one.
        const bool shortForm = option.shown[0] == '+' || (option.shown[0] == '-' && option.shown[1] != '-');
        // The entry for -- has no short form, yet it is set at the two-space margin of the short
        // ones, hence the test by name.
        std::string left = std::string(shortForm || !std::strcmp(option.name, "--") ? "  " : "      ") +
                           option.shown;
        const std::size_t WIDE = 30;  // past it, what it does begins a line of its own
        // Three layouts by width. "  -t, --pids" is 12 wide and is padded to 17. "  -u, --user
        // USER" is already 17, so two spaces follow it. The --state entry is 39 wide, past 30, so
        // its description starts on a new line at column 17. Padding is used only up to a width of
        // 15, which keeps at least two spaces between the columns.
        text += left + (left.size() + 1 < COLUMN ? std::string(COLUMN - left.size(), ' ')
                        : left.size() < WIDE     ? std::string("  ")
                                                 : "\n" + std::string(COLUMN, ' '));
        // Copies the description line by line, indenting each line after the first. The last line
        // has no newline in the table and gets one here.
        for (const char* at = option.help; *at;) {
            const char* end = std::strchr(at, '\n');
            std::size_t length = end ? std::size_t(end - at) : std::strlen(at);
            text.append(at, length);
            text += '\n';
            if (!end)
                break;
            text.append(COLUMN, ' ');
            at = end + 1;
        }
    }
    return text;
}

}  // namespace

// Goes by the argument's length, and passes the text through appendEscaped before it reaches a
// message.
std::string quoted(const std::string& argument) {
    std::string text = "'";
    appendEscaped(&text, argument.data(), argument.size());
    text += "'";
    return text;
}

// Returns the status instead of exiting, so the caller decides when the program ends.
int usageError(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program, message.c_str(), program);
    return EXIT_USAGE;
}

// True means that line is filled and the program goes on; status is then left untouched. False
// means the run is over and status holds its result: 0 for help or version written, 1 when that
// could not be written, 2 for a usage error. After false, line may hold the options read before
// the stop.
bool readCommandLine(int argc, char** argv, const char* program, const Usage& usage,
                     OptionSet accepted, CommandLine* line, int* status) {
    *line = CommandLine();
    // Like help and version below, returns false so that a branch can report and leave in one
    // return statement.
    auto fail = [&](const std::string& message) {
        *status = usageError(program, message);
        return false;
    };
    auto help = [&] {
        *status = answer(program, std::string(usage.head) + optionsHelp(accepted) + usage.tail);
        return false;
    };
    auto version = [&] {
        *status = answer(program, std::string(program) + " " + VEMO_VERSION + "\n");
        return false;
    };
    // Searches by letter when it is not 0, otherwise by name. An option the program does not
    // accept is not found, so it is reported as unknown.
    auto findValued = [&](const std::string& name, char letter) -> const Option* {
        for (const Option& option : OPTIONS)
            if (option.add && takes(accepted, option) &&
                (letter ? option.letter == letter : name == option.name))
                return &option;
        return nullptr;
    };
    auto findFlag = [&](const std::string& name, char letter) -> const Option* {
        for (const Option& option : OPTIONS)
            if (option.set && takes(accepted, option) &&
                (letter ? option.letter == letter : name == option.name))
                return &option;
        return nullptr;
    };
    // -i's value is optional: attached, given as --inet=ADDR, or the next
    // argument where that reads as one.
    auto addInet = [&](const std::string& spec) {
        // The spec is parsed only to refuse a bad one here; the operand keeps its text, not the
        // parsed form.
        InetQuestion unused;
        std::string wrong = readInetSpec(spec, &unused);
        if (!wrong.empty())
            return fail(quoted(spec) + " " + wrong);
        line->operands.push_back(spec);
        line->kinds.push_back(OperandKind::Inet);
        return true;
    };
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // +d DIR and +D DIR, in the form users of the classic tools know.
        if (options && accepted.narrowing && (arg == "+d" || arg == "+D")) {
            // Tested before argv is advanced below. The directory is then taken as it stands, even
            // if it begins with a minus sign.
            if (i + 1 == argc)
                return fail("option " + quoted(arg) + " needs a directory");
            line->operands.push_back(argv[++i]);
            line->kinds.push_back(arg == "+d" ? OperandKind::Entries : OperandKind::Tree);
            continue;
        }
        // The size test makes a lone - and an empty argument operands, and keeps arg[1] below
        // within the text.
        if (!options || arg.size() < 2 || arg[0] != '-') {
            line->operands.push_back(arg);
            line->kinds.push_back(OperandKind::File);
            continue;
        }
        if (arg == "--") {
            options = false;
            continue;
        }
        if (arg[1] == '-') {
            // Only the first equals sign splits: --command=a=b gives the value a=b. Without one,
            // substr up to npos yields the whole argument as the name.
            std::string::size_type equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            const bool hasValue = equals != std::string::npos;
            if (name == "--inet" && accepted.inet) {
                // The long form takes a value only after an equals sign. In --inet :80 the spec is
                // empty and :80 is read next as an operand of its own.
                if (!addInet(hasValue ? arg.substr(equals + 1) : ""))
                    return false;
                continue;
            }
            if (const Option* option = findValued(name, 0)) {
                // An empty value, as in --pid=, counts as given and is left for the option's own
                // check to judge.
                if (!hasValue && i + 1 == argc)
                    return fail("option " + quoted(name) + " needs " + option->needs);
                std::string value = hasValue ? arg.substr(equals + 1) : argv[++i];
                std::string wrong = option->add(value, line);
                if (!wrong.empty())
                    return fail(wrong);
                continue;
            }
            const Option* flag = findFlag(name, 0);
            // Known is settled before the value is looked at, so --json=1 is told that it takes no
            // value, while a misspelt name with a value is still called unknown.
            const bool known = name == "--help" || name == "--version" || flag;
            if (!known)
                return fail("unknown option " + quoted(name));
            if (hasValue)
                return fail("option " + quoted(name) + " takes no value");
            if (name == "--help")
                return help();
            if (name == "--version")
                return version();
            // flag cannot be null here: a name that is known without a flag is --help or
            // --version, and both have returned.
            line->*(flag->set) = true;
            continue;
        }
        // Short options, clustered or not: -hV, -p PID, -pPID.
        for (std::string::size_type k = 1; k < arg.size(); ++k) {
            char c = arg[k];
            if (c == 'h')
                return help();
            if (c == 'V')
                return version();
            // A flag uses up one letter and the cluster goes on: -tp12 sets pidsOnly, then p takes
            // 12 as its value.
            if (const Option* flag = findFlag("", c)) {
                line->*(flag->set) = true;
                continue;
            }
            if (c == 'i' && accepted.inet) {
                std::string spec = arg.substr(k + 1);
                // The next argument is consumed only when nothing is attached and it reads as a
                // spec; otherwise it stays in place and becomes an operand or option in the next
                // round.
                if (spec.empty() && i + 1 < argc && looksLikeInetSpec(argv[i + 1]))
                    spec = argv[++i];
                if (!addInet(spec))
                    return false;
                break;
            }
            const Option* option = findValued("", c);
            if (!option)
                return fail("unknown option " + quoted(std::string("-") + c));
            // The value is missing only when the letter ends both its cluster and the command
            // line.
            if (k + 1 == arg.size() && i + 1 == argc)
                return fail("option " + quoted(std::string("-") + c) + " needs " + option->needs);
            std::string value = k + 1 < arg.size() ? arg.substr(k + 1) : argv[++i];
            std::string wrong = option->add(value, line);
            if (!wrong.empty())
                return fail(wrong);
            // The value used up the rest of the argument or the one after it, so no letters remain
            // to be read as options.
            break;
        }
    }
    // Each option has been checked only by itself. Which ones may go together, such as --signal
    // with --kill, is not decided here.
    return true;
}

}  // namespace vemo
