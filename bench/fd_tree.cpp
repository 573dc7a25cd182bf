// fd_tree: a tree of processes holding many descriptors, for timing a
// report of a busy machine.
//
//   fd_tree [--separate | --one-file] PROCESSES FANOUT OPENS DIR
//
// Process i is the child of process (i - 1) / FANOUT. Each process inherits
// its parent's descriptors and opens OPENS of its own in DIR: files, pipes
// (each end counts) and every fourth file close-on-exec. With --separate,
// every process opens the same OPENS files of DIR at position 0 instead of
// files of its own, and inherits nothing; with --one-file, it opens one
// file of DIR OPENS times, and inherits nothing.
//
// The tree runs in a process group of its own. fd_tree prints that group's
// identifier once every process holds its descriptors, and returns; the
// tree stays until the group is ended (kill -- -GROUP).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Shape {
    int processes;
    int fanOut;
    int opens;
    std::string dir;
    bool separate;
    bool oneFile;
};

// The ready pipe: each process of the tree writes one byte to it, 1 when
// it holds its descriptors, 0 when it failed.
int readyPipe = -1;

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "fd_tree: %s: %s\n", what, std::strerror(errno));
    char failed = 0;
    if (readyPipe >= 0 && write(readyPipe, &failed, 1) != 1)
        _exit(1);
    _exit(1);
}

// Closes every descriptor from 3 on but keep.
void closeInherited(int keep) {
    close_range(3, unsigned(keep) - 1, 0);
    close_range(unsigned(keep) + 1, ~0u, 0);
}

void openOwn(const Shape& shape, int index) {
    for (int k = 0; k < shape.opens; ++k) {
        if (!shape.separate && k % 5 == 0 && k + 1 < shape.opens) {
            int ends[2];
            if (pipe(ends) != 0)
                die("pipe");
            ++k;
            continue;
        }
        std::string name = shape.oneFile    ? shape.dir + "/f"
                           : shape.separate ? shape.dir + "/f" + std::to_string(k)
                                            : shape.dir + "/p" + std::to_string(index) + "-" +
                                                  std::to_string(k);
        int flags = O_RDWR | O_CREAT | (k % 4 == 1 ? O_CLOEXEC : 0);
        if (open(name.c_str(), flags, 0644) < 0)
            die(name.c_str());
    }
}

// Process index: opens its own, starts its children, says it is ready.
[[noreturn]] void runProcess(const Shape& shape, int index, int ready) {
    if (shape.separate)
        closeInherited(ready);
    openOwn(shape, index);
    for (int c = 1; c <= shape.fanOut; ++c) {
        int child = index * shape.fanOut + c;
        if (child >= shape.processes)
            break;
        pid_t pid = fork();
        if (pid < 0)
            die("fork");
        if (pid == 0)
            runProcess(shape, child, ready);
    }
    char byte = 1;
    if (write(ready, &byte, 1) != 1)
        die("ready");
    for (;;)
        pause();
}

}  // namespace

int main(int argc, char** argv) {
    Shape shape{0, 0, 0, "", false, false};
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--separate") == 0) {
        shape.separate = true;
        first = 2;
    } else if (argc > 1 && std::strcmp(argv[1], "--one-file") == 0) {
        shape.separate = shape.oneFile = true;
        first = 2;
    }
    if (argc - first != 4) {
        std::fputs("usage: fd_tree [--separate | --one-file] PROCESSES FANOUT OPENS DIR\n",
                   stderr);
        return 2;
    }
    shape.processes = std::atoi(argv[first]);
    shape.fanOut = std::atoi(argv[first + 1]);
    shape.opens = std::atoi(argv[first + 2]);
    shape.dir = argv[first + 3];
    if (shape.processes < 1 || shape.fanOut < 1 || shape.opens < 0) {
        std::fputs("fd_tree: PROCESSES and FANOUT at least 1, OPENS at least 0\n", stderr);
        return 2;
    }

    // Deep processes hold many descriptors.
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    int ready[2];
    if (pipe(ready) != 0)
        die("pipe");
    // Keep the ready pipe out of the way of the separate opens' numbers.
    int readyEnd = fcntl(ready[1], F_DUPFD, 1000);
    if (readyEnd < 0)
        die("dup");
    close(ready[1]);
    std::fflush(nullptr);
    pid_t root = fork();
    if (root < 0)
        die("fork");
    if (root == 0) {
        close(ready[0]);
        readyPipe = readyEnd;
        if (setpgid(0, 0) != 0)
            die("setpgid");
        // Whoever reads fd_tree's output must not wait for the tree.
        int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
            die("/dev/null");
        close(null);
        signal(SIGHUP, SIG_IGN);
        // The tree's exits need no one to wait for them.
        signal(SIGCHLD, SIG_IGN);
        runProcess(shape, 0, readyEnd);
    }
    close(readyEnd);
    int count = 0;
    char buffer[256];
    while (count < shape.processes) {
        ssize_t n = read(ready[0], buffer, sizeof buffer);
        if (n <= 0 || std::memchr(buffer, 0, std::size_t(n))) {
            std::fprintf(stderr, "fd_tree: a process of the tree failed (%d of %d ready)\n",
                         count, shape.processes);
            kill(-root, SIGTERM);
            return 1;
        }
        count += int(n);
    }
    std::printf("%ld\n", long(root));
    return 0;
}
