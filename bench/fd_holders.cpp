// fd_holders: many processes side by side, each holding many descriptors,
// for timing a report of a machine with a million of them.
//
//   fd_holders PROCESSES DESCRIPTORS DIR [SECONDS]
//
// Every process holds DESCRIPTORS descriptors in all, its standard input,
// output and error (/dev/null) among them, and inherits none of the others'
// nor the caller's.
// Of every ten of the rest: a file of its own, a second descriptor of that
// description (dup), the two ends of a pipe, and six opens of DIR/s0 to
// DIR/s999, files every process opens in turn, each open by itself.
// Process PROCESSES / 2 also holds DIR/once, which no one else opens.
//
// The processes run in a process group of their own. fd_holders prints that
// group's identifier at once, and returns 0 once every process holds its
// descriptors, or 1 after ending the group when one failed or fd_holders
// was interrupted. The group stays until ended (kill -- -GROUP), and every
// process ends itself after SECONDS (default 10800) in case no one does.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int sharedFiles = 1000;

struct Shape {
    int processes;
    int descriptors;
    std::string dir;
    unsigned lifetime;
};

int readyPipe = -1;
pid_t group = 0;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "fd_holders: %s: %s\n", what.c_str(), std::strerror(errno));
    char failed = 0;
    if (readyPipe >= 0 && write(readyPipe, &failed, 1) != 1)
        _exit(1);
    _exit(1);
}

int openFile(const std::string& name, int flags) {
    int fd = open(name.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        die(name);
    return fd;
}

// Fills the process's table up to shape.descriptors; the ready pipe, the
// one descriptor beyond, is closed once it has been written to.
void openAll(const Shape& shape, int index) {
    bool once = index == shape.processes / 2;
    int opens = shape.descriptors - 3;
    int own = -1;
    int shared = 0;
    for (int k = 0; k < opens; ++k) {
        int slot = k % 10;
        if (slot == 0) {
            own = openFile(shape.dir + "/p" + std::to_string(index) + "-" + std::to_string(k),
                           O_RDWR | O_CREAT);
        } else if (slot == 1) {
            if (fcntl(own, F_DUPFD_CLOEXEC, 0) < 0)
                die("dup");
        } else if (slot == 2 && k + 1 < opens) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0)
                die("pipe");
            ++k;
        } else if (once) {
            openFile(shape.dir + "/once", O_RDONLY);
            once = false;
        } else {
            openFile(shape.dir + "/s" + std::to_string(shared), O_RDONLY);
            shared = (shared + 1) % sharedFiles;
        }
    }
}

[[noreturn]] void hold(const Shape& shape, int index) {
    alarm(shape.lifetime);
    openAll(shape, index);
    char byte = 1;
    if (write(readyPipe, &byte, 1) != 1)
        die("ready");
    close(readyPipe);
    for (;;)
        pause();
}

// The first process, the group's leader: starts the others before it opens
// anything, so that none inherits.
[[noreturn]] void lead(const Shape& shape) {
    if (setpgid(0, 0) != 0)
        die("setpgid");
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
        die("/dev/null");
    // Nor what the caller left open without close-on-exec.
    close_range(3, unsigned(readyPipe) - 1, 0);
    close_range(unsigned(readyPipe) + 1, ~0u, 0);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    // The others' exits need no one to wait for them.
    signal(SIGCHLD, SIG_IGN);
    for (int index = 1; index < shape.processes; ++index) {
        pid_t pid = fork();
        if (pid < 0)
            die("fork");
        if (pid == 0)
            hold(shape, index);
    }
    hold(shape, 0);
}

void endGroup(int signal) {
    if (group > 0)
        kill(-group, SIGTERM);
    _exit(128 + signal);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fputs("usage: fd_holders PROCESSES DESCRIPTORS DIR [SECONDS]\n", stderr);
        return 2;
    }
    Shape shape{std::atoi(argv[1]), std::atoi(argv[2]), argv[3],
                argc == 5 ? unsigned(std::atol(argv[4])) : 10800u};
    // Ten a process at least: a pipe needs two, and the file held once one.
    if (shape.processes < 1 || shape.descriptors < 10 || shape.lifetime == 0) {
        std::fputs("fd_holders: PROCESSES at least 1, DESCRIPTORS at least 10, SECONDS above 0\n",
                   stderr);
        return 2;
    }
    // The table must hold the ready pipe besides.
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < rlim_t(shape.descriptors) + 1) {
        std::fprintf(stderr, "fd_holders: the descriptor limit is %llu, %d needed\n",
                     static_cast<unsigned long long>(limit.rlim_cur), shape.descriptors + 1);
        return 1;
    }
    for (int i = 0; i < sharedFiles; ++i)
        close(openFile(shape.dir + "/s" + std::to_string(i), O_RDWR | O_CREAT));
    close(openFile(shape.dir + "/once", O_RDWR | O_CREAT));

    int ready[2];
    if (pipe(ready) != 0)
        die("pipe");
    signal(SIGINT, endGroup);
    signal(SIGTERM, endGroup);
    signal(SIGHUP, endGroup);
    std::fflush(nullptr);
    pid_t leader = fork();
    if (leader < 0)
        die("fork");
    if (leader == 0) {
        close(ready[0]);
        readyPipe = ready[1];
        lead(shape);
    }
    close(ready[1]);
    // Set here too, so that the group exists before anyone is told of it.
    setpgid(leader, leader);
    group = leader;
    std::printf("%ld\n", long(leader));
    std::fflush(stdout);

    int count = 0;
    char buffer[256];
    while (count < shape.processes) {
        ssize_t n = read(ready[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || std::memchr(buffer, 0, std::size_t(n))) {
            std::fprintf(stderr, "fd_holders: a process failed (%d of %d ready)\n", count,
                         shape.processes);
            kill(-leader, SIGTERM);
            return 1;
        }
        count += int(n);
    }
    return 0;
}
