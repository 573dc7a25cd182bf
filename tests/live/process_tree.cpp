/*
 * Starts a parent process and its child with a known set of open descriptors, and gives the rows
 * expected for them. The constructor creates the files, forks the parent and waits on a pipe until
 * that process has forked a child to run sleep and reported the child's pid and a pipe's inode.
 * The expected rows are built from that inode and the directory, and stop ends both processes.
 */
#include "process_tree.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace live {
namespace {

const char SLEEP[] = "/usr/bin/sleep";

struct Report {
    pid_t child;
    unsigned long pipeInode;
};

// Where the child keeps the file it opens itself.
const int CHILD_OWN_FD = 20;

// The parent's part; never returns.
[[noreturn]] void runParent(const std::string& d, int ready) {
    // Standard streams of its own and nothing of the test's, so that every
    // descriptor and its number is known: 0 to 2 /dev/null, then the
    // opens below from 3 on; the ready pipe out of the way.
    int readyHigh = fcntl(ready, F_DUPFD_CLOEXEC, 100);
    int null = open("/dev/null", O_RDWR);
    if (readyHigh < 0 || null < 0 || dup2(null, 0) != 0 || dup2(null, 1) != 1 ||
        dup2(null, 2) != 2 || close_range(3, unsigned(readyHigh) - 1, 0) != 0 ||
        close_range(unsigned(readyHigh) + 1, ~0u, 0) != 0)
        _exit(1);
    ready = readyHigh;
    // Each open takes the lowest free number, so this order fixes parentDescriptors: shared.txt at
    // 3 with its duplicate at 4, separate.txt at 5, the pipe at 6 and 7, then 8 to 11. The execed
    // pipe gets 12 and 13, both closed before the report is sent.
    int shared = open((d + "/shared.txt").c_str(), O_RDONLY);
    int pipeEnds[2];
    int execed[2];
    struct stat pipeStat;
    if (shared < 0 || dup(shared) < 0 || open((d + "/separate.txt").c_str(), O_WRONLY) < 0 ||
        pipe(pipeEnds) != 0 || fstat(pipeEnds[0], &pipeStat) != 0 ||
        open((d + "/cloexec.txt").c_str(), O_RDONLY | O_CLOEXEC) < 0 ||
        open((d + "/append.txt").c_str(), O_WRONLY | O_APPEND) < 0 ||
        open((d + "/both.txt").c_str(), O_RDWR) < 0 ||
        open(d.c_str(), O_RDONLY | O_DIRECTORY) < 0 || pipe2(execed, O_CLOEXEC) != 0)
        _exit(1);
    pid_t child = fork();
    if (child == 0) {
        // With 12 and 13 still open this gets 14, then moves to 20. It is an open file distinct
        // from the parent's 5, though of the same path.
        int own = open((d + "/separate.txt").c_str(), O_RDONLY);
        if (own < 0 || dup2(own, CHILD_OWN_FD) != CHILD_OWN_FD || close(own) != 0)
            _exit(1);
        execl(SLEEP, "sleep", "600", static_cast<char*>(nullptr));
        _exit(1);
    }
    // The close-on-exec pipe reads end of file once the child runs sleep.
    close(execed[1]);
    char byte;
    if (child < 0 || read(execed[0], &byte, 1) != 0)
        _exit(1);
    close(execed[0]);
    Report report{child, static_cast<unsigned long>(pipeStat.st_ino)};
    if (write(ready, &report, sizeof report) != ssize_t(sizeof report))
        _exit(1);
    close(ready);
    for (;;)
        pause();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path) << content;
}

}  // namespace

ProcessTree::ProcessTree(const std::string& directory) : directory_(directory) {
    writeFile(directory + "/shared.txt", "0123456789");
    for (const char* name : {"separate.txt", "cloexec.txt", "append.txt", "both.txt"})
        writeFile(directory + "/" + name, "");

    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    std::fflush(nullptr);
    parent_ = fork();
    if (parent_ == 0) {
        close(ready[0]);
        runParent(directory, ready[1]);
    }
    close(ready[1]);
    Report report{-1, 0};
    bool ok = parent_ > 0 && read(ready[0], &report, sizeof report) == ssize_t(sizeof report);
    // End of file: the parent holds the pipe no longer.
    char byte;
    // The child inherits the write end too, so this waits for the parent's close and for exec to
    // close the child's copy.
    ok = ok && read(ready[0], &byte, 1) == 0;
    close(ready[0]);
    child_ = report.child;
    pipeInode_ = report.pipeInode;
    // No destructor runs when a constructor throws, so the processes are ended here.
    if (!ok) {
        stop();
        throw std::runtime_error("the process tree did not start");
    }
}

ProcessTree::~ProcessTree() { stop(); }

// The checks matter because kill with -1 signals every process the caller may signal. The child
// goes first: the parent never waits for it, so its pid cannot be reused while the parent lives.
// After the reset to -1 a second call does nothing.
void ProcessTree::stop() {
    if (child_ > 0)
        kill(child_, SIGKILL);
    if (parent_ > 0) {
        kill(parent_, SIGKILL);
        waitpid(parent_, nullptr, 0);
    }
    child_ = parent_ = -1;
}

std::vector<std::string> ProcessTree::parentFiles() const {
    struct stat dir;
    if (stat(directory_.c_str(), &dir) != 0)
        throw std::runtime_error("stat");
    std::string pipe = "pipe:[" + std::to_string(pipeInode_) + "]";
    const std::string& d = directory_;
    // Size, type, access and path, in the order of parentDescriptors.
    return {
        "0\tCHR\trw--\t/dev/null",
        "10\tREG\tr---\t" + d + "/shared.txt",
        "0\tREG\t-w--\t" + d + "/separate.txt",
        "0\tFIFO\tr---\t" + pipe,
        "0\tFIFO\t-w--\t" + pipe,
        "0\tREG\tr--c\t" + d + "/cloexec.txt",
        "0\tREG\t-wa-\t" + d + "/append.txt",
        "0\tREG\trw--\t" + d + "/both.txt",
        std::to_string(dir.st_size) + "\tDIR\tr---\t" + d,
    };
}

// Leaves out the open files inherited from the parent.
std::vector<std::string> ProcessTree::childFiles() const {
    return {"0\tREG\tr---\t" + directory_ + "/separate.txt"};
}

std::vector<std::string> ProcessTree::parentDescriptors() {
    return {"0,1,2", "3,4", "5", "6", "7", "8", "9", "10", "11"};
}

std::vector<std::string> ProcessTree::childDescriptors() {
    return {std::to_string(CHILD_OWN_FD)};
}

}  // namespace live
