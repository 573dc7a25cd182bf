#include "signal_run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "signal_names.h"
#include "write_errors.h"

namespace vemo {

namespace {

// Whether the user answers y on the terminal; no terminal, no.
bool confirmed(int tty, const AnsweredProcess& process, const std::string& signal) {
    std::string prompt = "vemo: send " + signal + " to " + std::to_string(process.pid) + " (" +
                         process.name + ")? [y/N] ";
    if (write(tty, prompt.data(), prompt.size()) < 0)
        return false;
    std::string answer;
    char c = 0;
    while (read(tty, &c, 1) == 1 && c != '\n')
        answer.push_back(c);
    return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace

int signalProcesses(const std::vector<AnsweredProcess>& processes, const SignalRun& run,
                    std::FILE* out, std::FILE* err) {
    const std::string name = signalName(run.signal);
    const std::uint32_t self = std::uint32_t(getpid());
    if (std::none_of(processes.begin(), processes.end(),
                     [&](const AnsweredProcess& p) { return p.pid != self; })) {
        std::fprintf(err, "vemo: the answer names no process but vemo itself: nothing signalled\n");
        return 1;
    }
    int tty = -1;
    if (run.ask) {
        tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
        if (tty < 0) {
            std::fprintf(err, "vemo: --ask needs a terminal: /dev/tty: %s\n", std::strerror(errno));
            return 1;
        }
    }
    int status = 0;
    for (const AnsweredProcess& process : processes) {
        if (process.pid == self)
            continue;
        if (run.ask && !confirmed(tty, process, name))
            continue;
        if (kill(pid_t(process.pid), run.signal) != 0) {
            std::fprintf(err, "vemo: cannot send %s to %u (%s): %s\n", name.c_str(),
                         unsigned(process.pid), process.name.c_str(), std::strerror(errno));
            status = 1;
            continue;
        }
        std::fprintf(out, "%u\t%s\t%s\n", unsigned(process.pid), name.c_str(), process.name.c_str());
        std::fflush(out);
        noteWrite(out);
    }
    if (tty >= 0)
        close(tty);
    return status;
}

}  // namespace vemo
