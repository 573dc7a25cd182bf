/*
 * Translates between signal names and numbers through one table, searched from the top in both
 * directions, so a name found by number reads back as that number.
 */
#include "signal_names.h"

#include <signal.h>

#include <cctype>
#include <cstdlib>

namespace vemo {

namespace {

struct Named {
    const char* name;
    int number;
};

const Named SIGNALS[] = {
    {"HUP", SIGHUP},   {"INT", SIGINT},       {"QUIT", SIGQUIT}, {"ILL", SIGILL},
    {"TRAP", SIGTRAP}, {"ABRT", SIGABRT},     {"BUS", SIGBUS},   {"FPE", SIGFPE},
    {"KILL", SIGKILL}, {"USR1", SIGUSR1},     {"SEGV", SIGSEGV}, {"USR2", SIGUSR2},
    {"PIPE", SIGPIPE}, {"ALRM", SIGALRM},     {"TERM", SIGTERM}, {"CHLD", SIGCHLD},
    {"CONT", SIGCONT}, {"STOP", SIGSTOP},     {"TSTP", SIGTSTP}, {"TTIN", SIGTTIN},
    {"TTOU", SIGTTOU}, {"URG", SIGURG},       {"XCPU", SIGXCPU}, {"XFSZ", SIGXFSZ},
    {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF}, {"WINCH", SIGWINCH}, {"IO", SIGIO},
    {"SYS", SIGSYS},
};

}  // namespace

int signalNumber(const std::string& text) {
    // At most three digits reach atoi, so it cannot overflow; 0 and anything from NSIG up give 0,
    // as an unknown name does. Longer runs of digits fall through to the table and match nothing
    // there.
    if (!text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos) {
        int number = std::atoi(text.c_str());
        return number > 0 && number < NSIG ? number : 0;
    }
    std::string name;
    for (char c : text)
        name.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    // Done after the upper-casing, so sigkill, SigKill and kill all end as KILL.
    if (name.compare(0, 3, "SIG") == 0)
        name.erase(0, 3);
    for (const Named& known : SIGNALS)
        if (name == known.name)
            return known.number;
    return 0;
}

std::string signalName(int number) {
    for (const Named& known : SIGNALS)
        if (known.number == number)
            return known.name;
    return std::to_string(number);
}

}  // namespace vemo
