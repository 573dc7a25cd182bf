// vemo FILE and vemo --pid on this machine, on a process tree of the
// test's own: whole answers, the description numbers read from them (they
// depend on what the rest of the machine holds).
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "live_support.h"
#include "process_tree.h"

namespace {

using live::ProcessTree;
using live::runProgram;
using live::linesOf;
using live::FILE_HEADER;
using live::PID_HEADER;
using live::TemporaryDirectory;


// The decimal field at index of a tab-separated line, or -1.
long field(const std::string& line, std::size_t index) {
    std::string text = live::fieldOf(line, index);
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) ? std::stol(text) : -1;
}

std::string number(long n) { return std::to_string(n); }

class LiveQuestions : public testing::Test {
protected:
    std::string d() const { return directory_.path(); }
    std::string parent() const { return number(tree_.parent()); }
    std::string child() const { return number(tree_.child()); }

    // The lines --pid writes for the tree's processes: the parent's files
    // numbered one after the other from first, each new at it; the child's
    // inherited ones (all but close-on-exec) from the parent, then its own.
    std::string parentLines(long first) const {
        std::string text = parent() + "\t" + number(getpid()) + "\t" + live::thisUser() + "\t#" +
                           number(long(live::descriptorCount(tree_.parent()))) + "\t" +
                           live::thisProgramName() + "\n";
        std::vector<std::string> files = tree_.parentFiles();
        for (std::size_t k = 0; k < files.size(); ++k)
            text += "\t-\t" + ProcessTree::parentDescriptors()[k] + "\t" + number(first + long(k)) +
                    "\t" + files[k] + "\n";
        return text;
    }
    std::string childLines(long first, long own) const {
        std::string text = child() + "\t" + parent() + "\t" + live::thisUser() + "\t#" +
                           number(long(live::descriptorCount(tree_.child()))) + "\tsleep\n";
        std::vector<std::string> files = tree_.parentFiles();
        for (std::size_t k = 0; k < files.size(); ++k)
            if (files[k].find("cloexec") == std::string::npos)
                text += "\t" + parent() + "\t" + ProcessTree::parentDescriptors()[k] + "\t" +
                        number(first + long(k)) + "\t" + files[k] + "\n";
        return text + "\t-\t" + ProcessTree::childDescriptors()[0] + "\t" + number(own) + "\t" +
               tree_.childFiles()[0] + "\n";
    }

    TemporaryDirectory directory_;
    ProcessTree tree_{directory_.path()};
};

// Any path to the file finds it: the parent that opened it (twice, by a
// dup), then the child that inherited it, with the parent it came from.
TEST_F(LiveQuestions, HeldByAParentAndInheritedByItsChild) {
    const std::string shared = d() + "/shared.txt";
    ASSERT_EQ(symlink(shared.c_str(), (d() + "/symbolic").c_str()), 0);
    ASSERT_EQ(link(shared.c_str(), (d() + "/hard").c_str()), 0);
    for (const std::string& path :
         {shared, d() + "/symbolic", d() + "/hard", d() + "/../" + d().substr(d().rfind('/') + 1) +
                                                        "/./shared.txt"}) {
        SCOPED_TRACE(path);
        live::Run run = runProgram(VEMO_PROGRAM, {path});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::vector<std::string> lines = linesOf(run.out);
        ASSERT_GE(lines.size(), 5u) << run.out;
        long n = field(lines[4], 1);
        EXPECT_EQ(run.out, FILE_HEADER + path + "\n" +
                               "\t" + number(n) + "\t10\tREG\tr---\t" + shared + "\n" +
                               "\t\t" + parent() + "\t" + number(getpid()) + "\t-\t3,4\t" +
                               live::thisProgramName() + "\n" +
                               "\t\t" + child() + "\t" + parent() + "\t" + parent() +
                               "\t3,4\tsleep\n");
    }
}

// Two descriptions of one file: the child's own read, the parent's write
// that the child inherited.
TEST_F(LiveQuestions, EachDescriptionWithItsHolders) {
    const std::string separate = d() + "/separate.txt";
    live::Run run = runProgram(VEMO_PROGRAM, {separate});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 9u) << run.out;
    EXPECT_EQ(run.out, FILE_HEADER + separate + "\n" +
                           "\t" + number(field(lines[4], 1)) + "\t0\tREG\t-w--\t" + separate + "\n" +
                           "\t\t" + parent() + "\t" + number(getpid()) + "\t-\t5\t" +
                           live::thisProgramName() + "\n" +
                           "\t\t" + child() + "\t" + parent() + "\t" + parent() + "\t5\tsleep\n" +
                           "\t" + number(field(lines[7], 1)) + "\t0\tREG\tr---\t" + separate + "\n" +
                           "\t\t" + child() + "\t" + parent() + "\t-\t20\tsleep\n");
}

TEST_F(LiveQuestions, NothingHoldsIt) {
    const std::string unheld = d() + "/unheld.txt";
    { std::ofstream(unheld) << "x"; }
    live::Run run = runProgram(VEMO_PROGRAM, {unheld});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vemo: nothing holds " + unheld + "\n");
    EXPECT_EQ(run.out, "");
    // One FILE held is enough for status 0.
    EXPECT_EQ(runProgram(VEMO_PROGRAM, {unheld, d() + "/both.txt"}).status, 0);
}

// A FILE that cannot be examined: its one error line, and no block of its
// own beside the answers to the other FILEs.
TEST_F(LiveQuestions, AFileThatCannotBeExaminedHasOnlyItsErrorLine) {
    const std::string unheld = d() + "/unheld.txt";
    { std::ofstream(unheld) << "x"; }
    const std::string missing = d() + "/missing.txt";
    const std::string underAFile = unheld + "/below";
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {{missing}, "", "vemo: " + missing + ": cannot examine: No such file or directory\n"},
        {{underAFile}, "", "vemo: " + underAFile + ": cannot examine: Not a directory\n"},
        {{missing, unheld},
         "",
         "vemo: " + missing + ": cannot examine: No such file or directory\n" +
             "vemo: nothing holds " + unheld + "\n"},
        {{"--pid", parent(), missing},
         "",
         "vemo: " + missing + ": cannot examine: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        live::Run run = runProgram(VEMO_PROGRAM, c.args);
        EXPECT_EQ(run.status, 1) << c.args.back();
        EXPECT_EQ(run.out, c.out) << c.args.back();
        EXPECT_EQ(run.err, c.err) << c.args.back();
    }
}

// Each process's descriptors, then its directories, program and mappings.
TEST_F(LiveQuestions, Pids) {
    live::Run run = runProgram(VEMO_PROGRAM, {"--pid", parent(), "-p", child()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::map<long, std::vector<std::string>> places = live::takePlaces(&run.out);
    EXPECT_EQ(places[tree_.parent()], live::placesOf(tree_.parent()));
    EXPECT_EQ(places[tree_.child()], live::placesOf(tree_.child()));
    std::vector<std::string> lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 4u) << run.out;
    long first = field(lines[3], 3);
    long own = field(lines.back(), 3);
    // The parent's row comes first unless pids wrapped between the two.
    if (tree_.parent() < tree_.child()) {
        EXPECT_EQ(run.out, PID_HEADER + parentLines(first) + childLines(first, own));
    }
    // Each run numbers the machine's descriptions afresh.
    live::Run alone = runProgram(VEMO_PROGRAM, {"--pid", child()});
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(live::takePlaces(&alone.out)[tree_.child()], live::placesOf(tree_.child()));
    lines = linesOf(alone.out);
    ASSERT_GE(lines.size(), 4u) << alone.out;
    EXPECT_EQ(alone.out,
              PID_HEADER + childLines(field(lines[3], 3), field(lines.back(), 3)));
}

}  // namespace
