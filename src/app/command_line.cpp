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

const int EXIT_USAGE = 2;

// Writes text to standard output; the status of that.
int answer(const char* program, const std::string& text) {
    std::fputs(text.c_str(), stdout);
    noteWrite(stdout);
    if (int error = writeFailure(stdout)) {
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
                     std::strerror(error));
        return 1;
    }
    return 0;
}

// A pid in decimal digits only, at most 32 bits.
bool parsePid(const std::string& text, std::uint32_t* pid) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (value > 0xFFFFFFFFull)
        return false;
    *pid = std::uint32_t(value);
    return true;
}

}  // namespace

std::string quoted(const std::string& argument) {
    std::string text = "'";
    appendEscaped(&text, argument.data(), argument.size());
    text += "'";
    return text;
}

int usageError(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program, message.c_str(), program);
    return EXIT_USAGE;
}

bool readCommandLine(int argc, char** argv, const char* program, const char* usage,
                     OptionSet accepted, CommandLine* line, int* status) {
    *line = CommandLine();
    auto fail = [&](const std::string& message) {
        *status = usageError(program, message);
        return false;
    };
    auto help = [&] {
        *status = answer(program, usage);
        return false;
    };
    auto version = [&] {
        *status = answer(program, std::string(program) + " " + VEMO_VERSION + "\n");
        return false;
    };
    // The options that take a value: each adds it, or says what is wrong
    // with it.
    struct ValueOption {
        char letter;  // 0: no short form
        const char* name;
        bool accepted;
        const char* needs;  // what the option needs, in its message
        std::string (*add)(const std::string& value, CommandLine* line);
    };
    const ValueOption valued[] = {
        {'p', "--pid", accepted.pid, "a process identifier",
         [](const std::string& value, CommandLine* l) -> std::string {
             std::uint32_t pid = 0;
             if (!parsePid(value, &pid))
                 return quoted(value) + " is not a process identifier";
             l->pids.push_back(pid);
             return "";
         }},
        {'u', "--user", accepted.pid, "a user",
         [](const std::string& value, CommandLine* l) -> std::string {
             l->users.push_back(value);
             return "";
         }},
        {'c', "--command", accepted.pid, "a process name",
         [](const std::string& value, CommandLine* l) -> std::string {
             std::string wrong = commandPatternError(value);
             if (!wrong.empty())
                 return quoted(value) + " " + wrong;
             l->commands.push_back(value);
             return "";
         }},
        {'m', "--mount", accepted.mount, "a path",
         [](const std::string& value, CommandLine* l) -> std::string {
             l->operands.push_back(value);
             l->kinds.push_back(OperandKind::Mount);
             return "";
         }},
        {'d', "--fd", accepted.narrowing, "a list of descriptors",
         [](const std::string& value, CommandLine* l) -> std::string {
             std::string wrong = readDescriptorList(value, &l->descriptors);
             return wrong.empty() ? wrong : quoted(value) + " " + wrong;
         }},
        {0, "--dir", accepted.narrowing, "a directory",
         [](const std::string& value, CommandLine* l) -> std::string {
             l->operands.push_back(value);
             l->kinds.push_back(OperandKind::Entries);
             return "";
         }},
        {0, "--tree", accepted.narrowing, "a directory",
         [](const std::string& value, CommandLine* l) -> std::string {
             l->operands.push_back(value);
             l->kinds.push_back(OperandKind::Tree);
             return "";
         }},
        {'s', "--state", accepted.inet, "PROTOCOL:STATE",
         [](const std::string& value, CommandLine* l) -> std::string {
             StateFilter filter;
             std::string wrong = readStateFilter(value, &filter);
             if (!wrong.empty())
                 return quoted(value) + " " + wrong;
             l->states.push_back(filter);
             return "";
         }},
        {0, "--signal", accepted.kill, "a signal",
         [](const std::string& value, CommandLine* l) -> std::string {
             int number = signalNumber(value);
             if (number <= 0)
                 return quoted(value) + " is not a signal";
             l->signal = number;
             l->signalName = value;
             return "";
         }},
        {0, "--since", accepted.since, "an image",
         [](const std::string& value, CommandLine* l) -> std::string {
             if (value.empty())
                 return quoted(value) + " is not a file name";
             l->hasSince = true;
             l->since = value;
             return "";
         }},
        {0, "--watch", accepted.watch, "seconds",
         [](const std::string& value, CommandLine* l) -> std::string {
             char* end = nullptr;
             double seconds = value.empty() ? 0 : std::strtod(value.c_str(), &end);
             if (value.empty() || *end || !(seconds >= 0.01 && seconds <= 86400))
                 return quoted(value) + " is not a number of seconds from 0.01 to 86400";
             l->watch = seconds;
             return "";
         }},
        {0, "--count", accepted.watch, "a number of intervals",
         [](const std::string& value, CommandLine* l) -> std::string {
             std::uint32_t count = 0;
             if (!parsePid(value, &count) || count == 0)
                 return quoted(value) + " is not a number of intervals";
             l->count = long(count);
             return "";
         }},
        {0, "--reader", accepted.reader, "bpf or proc",
         [](const std::string& value, CommandLine* l) -> std::string {
             if (value != "bpf" && value != "proc")
                 return quoted(value) + " is not a reader: bpf or proc";
             l->reader = value;
             return "";
         }},
    };
    auto findValued = [&](const std::string& name, char letter) -> const ValueOption* {
        for (const ValueOption& option : valued)
            if (option.accepted && (letter ? option.letter == letter : name == option.name))
                return &option;
        return nullptr;
    };
    // The options that take no value besides --help and --version.
    struct FlagOption {
        char letter;  // 0: no short form
        const char* name;
        bool accepted;
        bool CommandLine::*set;
    };
    const FlagOption flags[] = {
        {0, "--json", accepted.json, &CommandLine::json},
        {0, "--deleted", accepted.deleted, &CommandLine::deleted},
        {'t', "--pids", accepted.narrowing, &CommandLine::pidsOnly},
        {0, "--raw", accepted.narrowing, &CommandLine::raw},
        {'k', "--kill", accepted.kill, &CommandLine::kill},
        {0, "--ask", accepted.kill, &CommandLine::ask},
    };
    auto findFlag = [&](const std::string& name, char letter) -> const FlagOption* {
        for (const FlagOption& option : flags)
            if (option.accepted && (letter ? option.letter == letter : name == option.name))
                return &option;
        return nullptr;
    };
    // -i's value is optional: attached, given as --inet=SPEC, or the next
    // argument where that reads as one.
    auto addInet = [&](const std::string& spec) {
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
            if (i + 1 == argc)
                return fail("option " + quoted(arg) + " needs a directory");
            line->operands.push_back(argv[++i]);
            line->kinds.push_back(arg == "+d" ? OperandKind::Entries : OperandKind::Tree);
            continue;
        }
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
            std::string::size_type equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            const bool hasValue = equals != std::string::npos;
            if (name == "--inet" && accepted.inet) {
                if (!addInet(hasValue ? arg.substr(equals + 1) : ""))
                    return false;
                continue;
            }
            if (const ValueOption* option = findValued(name, 0)) {
                if (!hasValue && i + 1 == argc)
                    return fail("option " + quoted(name) + " needs " + option->needs);
                std::string value = hasValue ? arg.substr(equals + 1) : argv[++i];
                std::string wrong = option->add(value, line);
                if (!wrong.empty())
                    return fail(wrong);
                continue;
            }
            const FlagOption* flag = findFlag(name, 0);
            const bool known = name == "--help" || name == "--version" || flag;
            if (!known)
                return fail("unknown option " + quoted(name));
            if (hasValue)
                return fail("option " + quoted(name) + " takes no value");
            if (name == "--help")
                return help();
            if (name == "--version")
                return version();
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
            if (const FlagOption* flag = findFlag("", c)) {
                line->*(flag->set) = true;
                continue;
            }
            if (c == 'i' && accepted.inet) {
                std::string spec = arg.substr(k + 1);
                if (spec.empty() && i + 1 < argc && looksLikeInetSpec(argv[i + 1]))
                    spec = argv[++i];
                if (!addInet(spec))
                    return false;
                break;
            }
            const ValueOption* option = findValued("", c);
            if (!option)
                return fail("unknown option " + quoted(std::string("-") + c));
            if (k + 1 == arg.size() && i + 1 == argc)
                return fail("option " + quoted(std::string("-") + c) + " needs " + option->needs);
            std::string value = k + 1 < arg.size() ? arg.substr(k + 1) : argv[++i];
            std::string wrong = option->add(value, line);
            if (!wrong.empty())
                return fail(wrong);
            break;
        }
    }
    return true;
}

}  // namespace vemo
