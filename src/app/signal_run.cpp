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

// The start time /proc gives pid now (stat's field 22); false where it has
// ended.
bool startedAt(pid_t pid, std::uint64_t* start) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[1024];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return false;
    text[n] = 0;
    // The name may hold spaces and parentheses: fields follow its last ')'.
    const char* p = std::strrchr(text, ')');
    for (int field = 2; p && field < 22; ++field)
        p = std::strchr(p + 1, ' ');
    if (!p)
        return false;
    *start = std::strtoull(p + 1, nullptr, 10);
    return true;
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
    if (process.hasStartTime && (!startedAt(pid, &start) || start != process.startTime))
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
