#include "signal_run.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_source.h"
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

// Sends signal to process where it is still the one answered, so that a
// pid given again meanwhile (an --ask may wait long) is never signalled:
// its pidfd is taken before its start time is checked, and the signal sent
// through it, where the kernel has pidfds; else by kill. 0, or the errno.
int sendTo(const AnsweredProcess& process, int signal) {
    const pid_t pid = pid_t(process.pid);
    int pidfd = -1;
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    if (process.hasStartTime)
        pidfd = int(syscall(SYS_pidfd_open, pid, 0));
#endif
    std::uint64_t start = 0;
    int error = 0;
    if (process.hasStartTime && (!hostProcessStartTime(std::uint32_t(pid), &start) || start != process.startTime))
        error = ESRCH;
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    else if (pidfd >= 0)
        error = syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0 ? 0 : errno;
#endif
    else
        error = kill(pid, signal) == 0 ? 0 : errno;
    if (pidfd >= 0)
        close(pidfd);
    return error;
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
        if (int error = sendTo(process, run.signal)) {
            std::fprintf(err, "vemo: cannot send %s to %u (%s): %s\n", name.c_str(),
                         unsigned(process.pid), process.name.c_str(),
                         error == ESRCH ? "it has ended" : std::strerror(error));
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
