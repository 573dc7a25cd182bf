// The kernel's walk against the /proc reader: the same answer for a tree
// of the test's own, with kcmp or without, and the fallback to /proc where
// the walk may not be used.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "forked.h"
#include "live_support.h"

namespace {

using live::Forked;
using live::renumbered;
using live::TemporaryDirectory;

void writeFile(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
}


// By process, the lines of an answer that name the test's directory,
// without the tab they begin with and without their description number.
std::map<std::string, std::vector<std::string>> testsLines(const std::string& answer) {
    std::map<std::string, std::vector<std::string>> lines;
    std::istringstream in(answer);
    std::string line, process;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '\t') {
            process = line.substr(0, line.find('\t'));
            continue;
        }
        if (line.find("/vemo-live.") == std::string::npos)
            continue;
        // Tab, FROM, FD, DESC: the number goes.
        std::string::size_type from = 1;
        std::string::size_type fd = line.find('\t', from) + 1;
        std::string::size_type desc = line.find('\t', fd) + 1;
        std::string::size_type rest = line.find('\t', desc) + 1;
        lines[process].push_back(line.substr(from, desc - from) + line.substr(rest));
    }
    return lines;
}

// A process holding one file by two descriptors of one description (dup)
// and by a separate open, a thread of it with a table of its own, and a
// child that inherited all and opened the file again and dup'ed what it
// inherited.
class Readers : public testing::Test {
protected:
    void SetUp() override {
#ifndef VEMO_KERNEL_READER
        GTEST_SKIP() << "built without the kernel reader";
#endif
        if (geteuid() != 0)
            GTEST_SKIP() << "the kernel reader needs root";
        shared_ = directory_.path() + "/shared";
        own_ = directory_.path() + "/own";
        writeFile(shared_, "shared");
        writeFile(own_, "own");
        std::string shared = shared_, own = own_;
        process_.reset(new Forked([shared, own](std::string* message) {
            int first = open(shared.c_str(), O_RDONLY);
            int second = first < 0 ? -1 : dup(first);
            int separate = open(shared.c_str(), O_RDWR | O_APPEND);
            if (first < 0 || second < 0 || separate < 0)
                return false;
            int ends[2];
            if (pipe(ends) != 0)
                return false;
            std::thread([ends, own] {
                if (unshare(CLONE_FILES) != 0)
                    _exit(1);
                Forked::closeReadyPipe();
                close(ends[0]);
                int ownFd = open(own.c_str(), O_RDONLY);
                if (ownFd < 0)
                    _exit(1);
                std::string tid =
                    std::to_string(syscall(SYS_gettid)) + " " + std::to_string(ownFd) + " ";
                if (write(ends[1], tid.data(), tid.size()) != ssize_t(tid.size()))
                    _exit(1);
                close(ends[1]);
                for (;;)
                    pause();
            }).detach();
            // The thread's id first: it holds its own table by then.
            std::string said;
            char chunk[64];
            ssize_t n;
            while (std::count(said.begin(), said.end(), ' ') < 2 &&
                   (n = read(ends[0], chunk, sizeof chunk)) > 0)
                said.append(chunk, std::size_t(n));
            pid_t child = fork();
            if (child == 0) {
                Forked::closeReadyPipe();
                close(ends[0]);
                int again = open(shared.c_str(), O_RDONLY);
                int inherited = again < 0 ? -1 : dup(first);
                std::string fds = std::to_string(again) + " " + std::to_string(inherited) + " c";
                if (inherited < 0 || write(ends[1], fds.data(), fds.size()) != ssize_t(fds.size()))
                    _exit(1);
                close(ends[1]);
                for (;;)
                    pause();
            }
            close(ends[1]);
            // The child's word, then end of file: both have let go of the
            // pipe.
            while ((n = read(ends[0], chunk, sizeof chunk)) > 0)
                said.append(chunk, std::size_t(n));
            close(ends[0]);
            *message = std::to_string(child) + " " + std::to_string(first) + " " +
                       std::to_string(second) + " " + std::to_string(separate) + " " + said;
            return said.find(" c") != std::string::npos;
        }));
        std::istringstream said(process_->message());
        said >> child_ >> fds_.first >> fds_.second >> fds_.separate >> thread_ >>
            fds_.threadOwn >> fds_.childAgain >> fds_.childInherited;
    }

    void TearDown() override {
        if (child_ > 0)
            kill(child_, SIGKILL);
    }

    std::vector<std::string> pids() const {
        return {"--pid", std::to_string(process_->pid()), "--pid", std::to_string(thread_),
                "--pid", std::to_string(child_)};
    }

    std::vector<std::string> withReader(const char* reader) const {
        std::vector<std::string> args{std::string("--reader=") + reader};
        std::vector<std::string> rest = pids();
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }

    // A process that holds many separate opens of own_: a machine of as
    // many open files as one whose walk costs less than /proc.
    std::unique_ptr<Forked> holdingManyFiles() const {
        const std::string own = own_;
        return std::unique_ptr<Forked>(new Forked([own](std::string*) {
            for (int i = 0; i < MANY_FILES; ++i)
                if (open(own.c_str(), O_RDONLY) < 0)
                    return false;
            return true;
        }));
    }
    static const int MANY_FILES = 600;

    TemporaryDirectory directory_;
    std::string shared_, own_;
    std::unique_ptr<Forked> process_;
    pid_t thread_ = -1, child_ = -1;
    struct {
        int first, second, separate, threadOwn, childAgain, childInherited;
    } fds_ = {};
};

TEST_F(Readers, GiveTheSameAnswer) {
    live::Run proc = live::runChoosingReader(VEMO_PROGRAM, withReader("proc"));
    live::Run kernel = live::runChoosingReader(VEMO_PROGRAM, withReader("bpf"));
    ASSERT_EQ(proc.status, 0) << proc.err;
    ASSERT_EQ(kernel.status, 0) << kernel.err;
    EXPECT_EQ(kernel.err, "");
    EXPECT_EQ(renumbered(kernel.out), renumbered(proc.out));
    // The dup, the inherited and the separate opens apart: each process's
    // lines of the test's files, without their description numbers.
    const std::string p = std::to_string(process_->pid());
    auto fd = [](int n) { return std::to_string(n); };
    const std::string dup = fd(fds_.first) + "," + fd(fds_.second);
    const std::string separate = fd(fds_.separate) + "\t6\tREG\trwa-\t" + shared_;
    EXPECT_EQ(testsLines(kernel.out),
              (std::map<std::string, std::vector<std::string>>{
                  {p, {"-\t" + dup + "\t6\tREG\tr---\t" + shared_, "-\t" + separate}},
                  {std::to_string(thread_),
                   {p + "\t" + dup + "\t6\tREG\tr---\t" + shared_,
                    "-\t" + fd(fds_.threadOwn) + "\t3\tREG\tr---\t" + own_, p + "\t" + separate}},
                  {std::to_string(child_),
                   {p + "\t" + dup + "," + fd(fds_.childInherited) + "\t6\tREG\tr---\t" + shared_,
                    p + "\t" + separate,
                    "-\t" + fd(fds_.childAgain) + "\t6\tREG\tr---\t" + shared_}}}));
}

TEST_F(Readers, KernelGroupsExactlyWithoutKcmp) {
    live::Run proc = live::runChoosingReader(VEMO_PROGRAM, withReader("proc"));
    std::vector<std::string> args{VEMO_PROGRAM};
    std::vector<std::string> rest = withReader("bpf");
    args.insert(args.end(), rest.begin(), rest.end());
    live::Run kernel = live::runChoosingReader(VEMO_DENY_KCMP, args);
    if (kernel.status == 1 && kernel.err.rfind("deny_kcmp: seccomp:", 0) == 0)
        GTEST_SKIP() << kernel.err;
    ASSERT_EQ(proc.status, 0) << proc.err;
    ASSERT_EQ(kernel.status, 0) << kernel.err;
    EXPECT_EQ(kernel.err, "");
    EXPECT_EQ(renumbered(kernel.out), renumbered(proc.out));
}

// A FILE answer without its description numbers, which count what the
// rest of the machine holds.
std::string withoutNumbers(const std::string& answer) {
    std::istringstream in(answer);
    std::string shown, line;
    while (std::getline(in, line)) {
        if (line.size() > 1 && line[0] == '\t' && std::isdigit(static_cast<unsigned char>(line[1])))
            line = "\t#" + line.substr(line.find('\t', 1));
        shown += line + "\n";
    }
    return shown;
}

// Asked by a FILE, which the kernel's walk answers where it loads (a
// question by pid is read from /proc anyway).
TEST_F(Readers, ProcWhereBpfIsDenied) {
    std::unique_ptr<Forked> busy = holdingManyFiles();
    live::Run proc = live::runChoosingReader(VEMO_PROGRAM, {"--reader=proc", shared_});
    std::vector<std::string> args{VEMO_PROGRAM, shared_};
    live::Run chosen = live::runChoosingReader(VEMO_DENY_BPF, args);
    if (chosen.status == 1 && chosen.err.rfind("deny_bpf: seccomp:", 0) == 0)
        GTEST_SKIP() << chosen.err;
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    // Root in the first pid namespace would have the walk: its loss is said.
    EXPECT_EQ(chosen.err, geteuid() == 0 ? "vemo: cannot use the kernel reader, reading /proc "
                                           "instead: the kernel would not load it: Operation not "
                                           "permitted\n"
                                         : "");
    EXPECT_EQ(withoutNumbers(chosen.out), withoutNumbers(proc.out));

    args.insert(args.begin() + 1, "--reader=bpf");
    live::Run forced = live::runChoosingReader(VEMO_DENY_BPF, args);
    EXPECT_EQ((std::vector<std::string>{forced.out, forced.err, std::to_string(forced.status)}),
              (std::vector<std::string>{
                  "",
                  "vemo: cannot use the kernel reader: the kernel would not load it: Operation "
                  "not permitted\n",
                  "1"}));
}

// Without --reader, /proc where it reads the machine in less time than
// loading the walk takes: few open files and few processes. Both answer
// the same.
TEST_F(Readers, ChosenByWhatTheMachineHolds) {
    auto readerOf = [&] {
        live::Run run = live::runChoosingReader(VEMO_PROGRAM, {"--json", shared_});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string key = "\"reader\":\"";
        std::string::size_type at = run.out.find(key);
        return at == std::string::npos
                   ? std::string()
                   : run.out.substr(at + key.size(), run.out.find('"', at + key.size()) - at - key.size());
    };
    // The machine's own counts, as the kernel gives them.
    std::ifstream counts("/proc/sys/fs/file-nr");
    unsigned long files = 0;
    counts >> files;
    std::size_t processes = 0;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc))
            processes += entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
        closedir(proc);
    }
    if (files + 16 < 512 && processes + 8 < 256) {
        EXPECT_EQ(readerOf(), "proc");
    }
    std::unique_ptr<Forked> busy = holdingManyFiles();
    EXPECT_EQ(readerOf(), "bpf");
}

// Who may not see every user's files gets no kernel walk: said when
// forced, silent otherwise, since it was never to be had.
TEST_F(Readers, KernelReaderOnlyForItsOwnUser) {
    struct Case {
        const char* name;
        std::function<bool()> become;
        const char* err;
    };
    const Case cases[] = {
        {"nobody", [] { return setgid(65534) == 0 && setuid(65534) == 0; },
         "vemo: cannot use the kernel reader: the kernel would not load it: Operation not "
         "permitted\n"},
    };
    TemporaryDirectory reachable;
    ASSERT_EQ(chmod(reachable.path().c_str(), 0755), 0);
    const std::string program = live::copyAnyoneMayRun(VEMO_PROGRAM, reachable.path());
    ASSERT_NE(program, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        live::Run forced = live::runChoosingReader(program, withReader("bpf"), c.become);
        EXPECT_EQ((std::vector<std::string>{forced.out, forced.err, std::to_string(forced.status)}),
                  (std::vector<std::string>{"", c.err, "1"}));
        live::Run chosen = live::runChoosingReader(program, pids(), c.become);
        EXPECT_EQ(chosen.status, 0) << chosen.err;
        EXPECT_EQ(chosen.err.find("kernel reader"), std::string::npos) << chosen.err;
    }
}

}  // namespace
