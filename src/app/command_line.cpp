#include "command_line.h"

#include <cstdio>
#include <cstring>

#include "linux_lines.h"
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
    auto addPid = [&](const std::string& value) {
        std::uint32_t pid = 0;
        if (!parsePid(value, &pid))
            return false;
        line->pids.push_back(pid);
        return true;
    };
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!options || arg.size() < 2 || arg[0] != '-') {
            line->operands.push_back(arg);
            line->mounts.push_back(false);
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
            const bool known = name == "--help" || name == "--version" ||
                               (name == "--json" && accepted.json) ||
                               (name == "--pid" && accepted.pid) ||
                               (name == "--reader" && accepted.reader) ||
                               (name == "--mount" && accepted.mount) ||
                               (name == "--deleted" && accepted.deleted);
            if (!known)
                return fail("unknown option " + quoted(name));
            if (name == "--pid") {
                if (!hasValue && i + 1 == argc)
                    return fail("option '--pid' needs a process identifier");
                std::string value = hasValue ? arg.substr(equals + 1) : argv[++i];
                if (!addPid(value))
                    return fail(quoted(value) + " is not a process identifier");
                continue;
            }
            if (name == "--mount") {
                if (!hasValue && i + 1 == argc)
                    return fail("option '--mount' needs a path");
                line->operands.push_back(hasValue ? arg.substr(equals + 1) : argv[++i]);
                line->mounts.push_back(true);
                continue;
            }
            if (name == "--reader") {
                if (!hasValue && i + 1 == argc)
                    return fail("option '--reader' needs bpf or proc");
                std::string value = hasValue ? arg.substr(equals + 1) : argv[++i];
                if (value != "bpf" && value != "proc")
                    return fail(quoted(value) + " is not a reader: bpf or proc");
                line->reader = value;
                continue;
            }
            if (hasValue)
                return fail("option " + quoted(name) + " takes no value");
            if (name == "--help")
                return help();
            if (name == "--version")
                return version();
            if (name == "--deleted")
                line->deleted = true;
            else
                line->json = true;
            continue;
        }
        // Short options, clustered or not: -hV, -p PID, -pPID.
        for (std::string::size_type k = 1; k < arg.size(); ++k) {
            char c = arg[k];
            if (c == 'h')
                return help();
            if (c == 'V')
                return version();
            if (!((c == 'p' && accepted.pid) || (c == 'm' && accepted.mount)))
                return fail("unknown option " + quoted(std::string("-") + c));
            if (k + 1 == arg.size() && i + 1 == argc)
                return fail(c == 'p' ? "option '-p' needs a process identifier"
                                     : "option '-m' needs a path");
            std::string value = k + 1 < arg.size() ? arg.substr(k + 1) : argv[++i];
            if (c == 'm') {
                line->operands.push_back(value);
                line->mounts.push_back(true);
                break;
            }
            if (!addPid(value))
                return fail(quoted(value) + " is not a process identifier");
            break;
        }
    }
    return true;
}

}  // namespace vemo
