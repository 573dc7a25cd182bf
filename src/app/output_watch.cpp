#include "output_watch.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "quiet_thread.h"

namespace vemo {

void endWhenOutputCloses(int fd, const char* program, bool quiet) {
    auto watch = [fd, program, quiet] {
        // No event asked for: poll reports only an error or a hang-up, and
        // waits for ever on what has neither (a file, /dev/null).
        pollfd watched{fd, 0, 0};
        while (poll(&watched, 1, -1) < 0)
            if (errno != EINTR)
                return;
        if (!(watched.revents & (POLLERR | POLLHUP)))
            return;
        struct sigaction pipe;
        if (sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler == SIG_DFL) {
            // Taken by another thread, which it ends with the program.
            kill(getpid(), SIGPIPE);
            for (;;)
                pause();
        }
        if (quiet)
            _exit(0);
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
                     std::strerror(EPIPE));
        _exit(1);
    };
    // Without a thread to watch, a closed pipe is met at the first write.
    try {
        startQuietThread(watch);
    } catch (const std::system_error&) {
    }
}

}  // namespace vemo
