#include "output_watch.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace vemo {

void endWhenOutputCloses(int fd) {
    std::thread([fd] {
        // No event asked for: poll reports only an error or a hang-up, and
        // waits for ever on what has neither (a file, /dev/null).
        pollfd watched{fd, 0, 0};
        while (poll(&watched, 1, -1) < 0)
            if (errno != EINTR)
                return;
        if (!(watched.revents & (POLLERR | POLLHUP)))
            return;
        struct sigaction pipe;
        if (sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler == SIG_DFL)
            kill(getpid(), SIGPIPE);
        _exit(0);
    }).detach();
}

}  // namespace vemo
