#include "forked.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace live {
namespace {

// In the child: the end of the pipe it says it is ready on.
int readyEnd = -1;

}  // namespace

void Forked::closeReadyPipe() {
    if (readyEnd >= 0)
        close(readyEnd);
    readyEnd = -1;
}

Forked::Forked(const std::function<bool(std::string*)>& setup,
               const std::function<void()>& afterwards) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        readyEnd = ready[1];
        std::string message;
        // One line: children it starts may hold the pipe open.
        std::string said = (setup(&message) ? "r" + message : "f") + "\n";
        if (write(ready[1], said.data(), said.size()) != ssize_t(said.size()))
            _exit(1);
        close(ready[1]);
        if (afterwards)
            afterwards();
        for (;;)
            pause();
    }
    close(ready[1]);
    std::string said;
    char chunk[256];
    ssize_t n;
    while (pid_ > 0 && (said.empty() || said.back() != '\n') &&
           (n = read(ready[0], chunk, sizeof chunk)) > 0)
        said.append(chunk, std::size_t(n));
    close(ready[0]);
    // Nothing said: the child ran a program.
    if (pid_ < 0 || (!said.empty() && (said[0] != 'r' || said.back() != '\n'))) {
        stop();
        throw std::runtime_error("the forked child did not get ready");
    }
    if (!said.empty())
        message_ = said.substr(1, said.size() - 2);
}

Forked::~Forked() { stop(); }

void Forked::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

}  // namespace live
