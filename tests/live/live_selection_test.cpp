// vemo -u and -c on this machine, against processes of the test's own: one
// it runs as nobody, one whose program has a name of its own. Whole answer
// lines; the description numbers read from them (they depend on what the
// rest of the machine holds).
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "forked.h"
#include "live_support.h"

namespace {

using live::Forked;
using live::runProgram;
using live::linesOf;
using live::FILE_HEADER;
using live::PID_HEADER;
using live::TemporaryDirectory;

// The selections in --pid's layout, their directories, programs and
// mappings checked apart.
live::Run runSelecting(const std::vector<std::string>& args) {
    return live::withoutPlaces(runProgram(VEMO_PROGRAM, args));
}

const char SLEEP[] = "/usr/bin/sleep";

// The decimal field at index of a tab-separated line, or "?".
std::string field(const std::string& line, std::size_t index) {
    std::string text = live::fieldOf(line, index);
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) ? text : "?";
}

std::string number(long n) { return std::to_string(n); }

// A child of the test that holds /dev/null as its standard streams and
// file as descriptor 3 (when given), nothing of the test's, and runs
// program; as nobody when asked.
class Holder {
public:
    Holder(const std::string& program, const std::string& file, bool asNobody)
        : forked_([&](std::string*) {
              int null = open("/dev/null", O_RDWR);
              if (null < 0 || dup2(null, 0) != 0 || dup2(null, 1) != 1 || dup2(null, 2) != 2)
                  return false;
              if (asNobody && !becomeNobody())
                  return false;
              close_range(3, ~0u, 0);
              if (!file.empty() && open(file.c_str(), O_RDONLY) != 3)
                  _exit(1);
              execl(program.c_str(), "sleeper", "600", static_cast<char*>(nullptr));
              _exit(1);
          }) {
        ready_ = live::waitForProgram(forked_.pid(), program);
    }
    pid_t pid() const { return forked_.pid(); }
    bool ready() const { return ready_; }

    static bool becomeNobody() {
        const passwd* nobody = getpwnam("nobody");
        return nobody && setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 &&
               setuid(nobody->pw_uid) == 0;
    }

private:
    Forked forked_;
    bool ready_ = false;
};

class LiveSelection : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to run a process as nobody";
        nobody_ = getpwnam("nobody");
        ASSERT_NE(nobody_, nullptr);
        ASSERT_EQ(chmod(directory_.path().c_str(), 0755), 0);
        held_ = directory_.path() + "/held";
        std::ofstream(held_) << "four";
    }

    // The --pid layout's lines of a Holder that runs sleep: /dev/null and
    // the held file, numbered as the answer numbered them.
    std::string holderLines(pid_t pid, const std::string& user, const std::string& name,
                            const std::vector<std::string>& lines, std::size_t at) const {
        std::string text = number(pid) + "\t" + number(getpid()) + "\t" + user + "\t#4\t" + name +
                           "\n" + "\t-\t0,1,2\t" + field(lines[at + 1], 3) +
                           "\t0\tCHR\trw--\t/dev/null\n";
        return text + "\t-\t3\t" + field(lines[at + 2], 3) + "\t4\tREG\tr---\t" + held_ + "\n";
    }

    TemporaryDirectory directory_;
    const passwd* nobody_ = nullptr;
    std::string held_;
};

// -u nobody: the processes of nobody only, whole, USER nobody; by name or
// by user id alike. Held beside the same file by one of root's.
TEST_F(LiveSelection, UserNobody) {
    Holder rootsOwn(SLEEP, held_, false);
    Holder nobodys(SLEEP, held_, true);
    ASSERT_TRUE(rootsOwn.ready());
    ASSERT_TRUE(nobodys.ready());

    for (const std::string& user : {std::string("nobody"), number(long(nobody_->pw_uid))}) {
        SCOPED_TRACE(user);
        live::Run run = runSelecting({"-u", user});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // Every process shown is nobody's; nobody's sleeper with all it holds.
        std::vector<std::string> lines = linesOf(run.out);
        ASSERT_GE(lines.size(), 5u) << run.out;
        EXPECT_EQ(lines[0] + "\n" + lines[1] + "\n", PID_HEADER);
        std::size_t at = 0;
        for (std::size_t i = 2; i < lines.size(); ++i) {
            if (lines[i][0] == '\t')
                continue;
            EXPECT_EQ(lines[i].substr(lines[i].find('\t', lines[i].find('\t') + 1) + 1,
                                      std::string("nobody\t").size()),
                      "nobody\t")
                << lines[i];
            if (lines[i].rfind(number(nobodys.pid()) + "\t", 0) == 0)
                at = i;
        }
        ASSERT_NE(at, 0u) << run.out;
        ASSERT_GE(lines.size(), at + 3) << run.out;
        EXPECT_EQ(lines[at] + "\n" + lines[at + 1] + "\n" + lines[at + 2] + "\n",
                  holderLines(nobodys.pid(), "nobody", "sleep", lines, at));
        EXPECT_TRUE(at + 3 == lines.size() || lines[at + 3][0] != '\t') << run.out;
    }

    // The whole answer, with the pid among nobody's; root's is not.
    live::Run run = runSelecting({"--user=nobody", "-p", number(nobodys.pid()),
                                              "-p", number(rootsOwn.pid())});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(run.out, PID_HEADER + holderLines(nobodys.pid(), "nobody", "sleep", lines, 2));

    // Who holds the file: both; among nobody's processes, nobody's alone.
    run = runSelecting({"-u", "nobody", held_});
    ASSERT_EQ(run.status, 0) << run.err;
    lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_EQ(run.out, FILE_HEADER + held_ + "\n\t" + field(lines[4], 1) + "\t4\tREG\tr---\t" +
                           held_ + "\n\t\t" + number(nobodys.pid()) + "\t" + number(getpid()) +
                           "\t-\t3\tsleep\n");
    run = runSelecting({held_});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(linesOf(run.out).size(), 8u) << run.out;

    // Nobody's, and root's: none of them both.
    run = runSelecting({"-u", "nobody", "-p", number(rootsOwn.pid())});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vemo: no process selected\n");
}

// -c NAME: the processes whose command name or PROCESS column begins with
// NAME, whole; with FILE, the holders among them.
TEST_F(LiveSelection, Command) {
    if (live::underEmulation())
        GTEST_SKIP() << "every program of the test's kind shows as the emulator";
    const std::string program = directory_.path() + "/vemo-test.sleeper";
    ASSERT_EQ(runProgram("/bin/cp", {SLEEP, program}).status, 0);
    Holder named(program, held_, false);
    Holder other(SLEEP, held_, false);
    ASSERT_TRUE(named.ready());
    ASSERT_TRUE(other.ready());

    live::Run run = runSelecting({"-c", "vemo-test.sleeper"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(run.out, PID_HEADER + holderLines(named.pid(), live::thisUser(),
                                                "vemo-test.sleeper", lines, 2));

    // With the user too, and with the file: the one holder of that name.
    run = runSelecting({"--command=vemo-test.sleeper", "-u", "root", held_});
    ASSERT_EQ(run.status, 0) << run.err;
    lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_EQ(run.out, FILE_HEADER + held_ + "\n\t" + field(lines[4], 1) + "\t4\tREG\tr---\t" +
                           held_ + "\n\t\t" + number(named.pid()) + "\t" + number(getpid()) +
                           "\t-\t3\tvemo-test.sleeper\n");

    // A prefix of the column (the command name is cut at 15 bytes), or an
    // expression; case kept, no brackets where the program is known.
    for (const char* name : {"vemo-test.sl", "/^vemo-test[.]sleeper$/"}) {
        run = runSelecting({"-c", name});
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(run.out, PID_HEADER + holderLines(named.pid(), live::thisUser(),
                                                    "vemo-test.sleeper", linesOf(run.out), 2))
            << name;
    }
    for (const char* name : {"VEMO-TEST.SLEEPER", "[vemo-test.sleeper]"}) {
        run = runSelecting({"-c", name});
        EXPECT_EQ(run.status, 1) << name;
        EXPECT_EQ(run.out, "") << name;
        EXPECT_EQ(run.err, "vemo: no process selected\n") << name;
    }
}

}  // namespace
