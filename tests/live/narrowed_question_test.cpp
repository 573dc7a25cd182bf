// A question answered from a snapshot read only as far as the question
// needs, against the same question answered from the whole snapshot of the
// same processes: the same bytes, for random files and filesystems of this
// machine and for files of the test's own (held, mapped after closing, a
// unix socket's file beside them), under the tests' reader.
#include <fcntl.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "answer.h"
#include "answer_text.h"
#include "asked_files.h"
#include "forked.h"
#include "identity_grouping.h"
#include "kernel_order.h"
#include "linux_model.h"
#include "live_support.h"
#include "open_files.h"
#include "proc_files.h"
#include "proc_reader.h"
#include "system_reader.h"
#ifdef VEMO_KERNEL_READER
#include "kernel_tables.h"
#include "kernel_walk.h"
#endif

namespace {

using namespace vemo;
using linuxhost::DescriptionGrouping;
using linuxhost::SystemFacts;

// One reading of every process and its descriptors under the tests'
// reader, its descriptions grouped; the mapped files and sockets of all
// are read again for each question, whole and as far as it needs.
struct ProcessesRead {
    SystemFacts facts;
    DescriptionGrouping grouping;
};

void readProcessesOnce(ProcessesRead* read, const QuestionScope& scope = QuestionScope()) {
    std::string error;
    if (live::underKernelReader()) {
#ifdef VEMO_KERNEL_READER
        linuxhost::KernelWalk walk;
        linuxhost::KernelTables tables(walk);
        ASSERT_TRUE(linuxhost::readProcesses("/proc", &read->facts, tables, &error, scope)) << error;
#else
        GTEST_SKIP() << "this build has no kernel reader";
#endif
    } else {
        ASSERT_TRUE(linuxhost::readProcesses("/proc", &read->facts, scope));
    }
    // Grouped as the readers group them: by the descriptors alone.
    linuxhost::KernelDescriptionOrder order;
    read->grouping = live::underKernelReader()
                         ? linuxhost::groupByIdentity(read->facts, order, 2)
                         : linuxhost::groupDescriptions(read->facts, order, 2);
}

// The answer to question from the processes read, with their mapped files
// and sockets read as far as scope needs.
std::string answerOf(const ProcessesRead& read, const Question& question,
                     const QuestionScope& scope) {
    SystemFacts facts = read.facts;
    linuxhost::Fd proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    linuxhost::readSharedFacts(proc.get(), &facts, scope);
    SnapshotModel model;
    linuxhost::fillModel(facts, read.grouping, &model);
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    Answer answer(model, question, false);
    writeAnswerText(model, question, answer, out);
    std::fclose(out);
    std::string written(text, size);
    std::free(text);
    return written;
}

// The question vemo puts for these operands (-m for those marked), as its
// main does: operands that cannot be examined are left out.
Question questionOf(const std::vector<std::pair<std::string, bool>>& operands) {
    Question question;
    for (const auto& operand : operands) {
        std::string error;
        FileQuestion file = examineFile(operand.first, &error);
        askFilesystem(operand.second, &file);
        if (error.empty())
            question.files.push_back(file);
    }
    return question;
}

void expectSameAnswer(const ProcessesRead& read, const Question& question,
                      const std::string& asked) {
    SCOPED_TRACE(asked);
    // The mapped files are read live, for each answer: a process of another
    // test that ends between the two shows its program's size in one alone.
    // A narrowing that loses a fact loses it every time.
    std::string narrowed = answerOf(read, question, scopeOf(question));
    std::string whole = answerOf(read, question, QuestionScope());
    for (int again = 0; again < 2 && narrowed != whole; ++again) {
        narrowed = answerOf(read, question, scopeOf(question));
        whole = answerOf(read, question, QuestionScope());
    }
    EXPECT_EQ(narrowed, whole);
}

// The test's own files on a tmpfs of its own (where it may mount one):
// one held by two processes, one mapped after its descriptor is closed, a
// unix socket's file, and the directory a process works in.
class NarrowedQuestion : public testing::Test {
protected:
    void SetUp() override {
        mounted_ = mount("vemo-test", dir_.path().c_str(), "tmpfs", 0, "size=1m") == 0;
        held_ = dir_.path() + "/held";
        mapped_ = dir_.path() + "/mapped";
        socket_ = dir_.path() + "/socket";
        for (const std::string& path : {held_, mapped_}) {
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, "vemo\n", 5), 5);
            close(fd);
        }
        holder_.reset(new live::Forked([this](std::string* listenerFd) {
            int fd = open(held_.c_str(), O_RDONLY);
            int mappedFd = open(mapped_.c_str(), O_RDONLY);
            if (fd < 0 || mappedFd < 0 ||
                mmap(nullptr, 5, PROT_READ, MAP_SHARED, mappedFd, 0) == MAP_FAILED)
                return false;
            close(mappedFd);
            int listener = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (socket_.size() >= sizeof address.sun_path)
                return false;
            socket_.copy(address.sun_path, socket_.size());
            *listenerFd = std::to_string(listener);
            return listener >= 0 &&
                   bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                   listen(listener, 1) == 0 && chdir(dir_.path().c_str()) == 0;
        }));
        other_.reset(new live::Forked([this](std::string*) {
            return open(held_.c_str(), O_RDWR) >= 0;
        }));
        readProcessesOnce(&read_);
    }
    void TearDown() override {
        holder_.reset();
        other_.reset();
        if (mounted_)
            umount2(dir_.path().c_str(), MNT_DETACH);
    }

    live::TemporaryDirectory dir_;
    bool mounted_ = false;
    std::string held_, mapped_, socket_;
    std::unique_ptr<live::Forked> holder_, other_;
    ProcessesRead read_;
};

std::string shown(const std::vector<std::pair<std::string, bool>>& operands) {
    std::string asked;
    for (const auto& operand : operands)
        asked += (operand.second ? "-m " : "") + operand.first + " ";
    return asked;
}

TEST_F(NarrowedQuestion, TheTestsFilesAsTheWholeSnapshotAnswers) {
    // The C library, which every process maps.
    Dl_info info;
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::fopen), &info), 0);
    const std::string library = info.dli_fname;
    const std::vector<std::vector<std::pair<std::string, bool>>> cases = {
        {{held_, false}},
        {{mapped_, false}},
        {{dir_.path(), false}},
        {{dir_.path(), true}},
        {{held_, true}},
        {{library, false}},
        {{held_, false}, {mapped_, false}, {library, false}},
        // Read whole: a socket's file, a descriptor's object.
        {{socket_, false}},
        {{"/proc/" + std::to_string(holder_->pid()) + "/fd/" + holder_->message(), false}},
    };
    for (const auto& operands : cases) {
        Question question = questionOf(operands);
        ASSERT_EQ(question.files.size(), operands.size()) << shown(operands);
        expectSameAnswer(read_, question, shown(operands));
    }
    // Files and filesystems alone are asked as far as they need.
    EXPECT_FALSE(scopeOf(questionOf(cases[0])).whole);
    EXPECT_FALSE(scopeOf(questionOf(cases[3])).whole);
    EXPECT_TRUE(scopeOf(questionOf(cases[7])).whole);
    EXPECT_TRUE(scopeOf(questionOf(cases[8])).whole);
}

// A FILE answer with its description numbers in order of first mention:
// the DESC column of the heading line of its depth (one tab or two).
std::string descriptionsRenumbered(const std::string& answer) {
    std::istringstream in(answer);
    std::ostringstream out;
    std::map<std::size_t, std::size_t> column;  // by depth
    std::map<std::string, int> numbers;
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        std::vector<std::string> fields = live::tabFields(line);
        std::size_t depth = 0;
        while (depth < fields.size() && fields[depth].empty())
            ++depth;
        for (std::size_t i = depth; lineNumber <= 3 && i < fields.size(); ++i)
            if (fields[i] == "DESC")
                column[depth] = i;
        auto desc = column.find(depth);
        if (lineNumber > 3 && desc != column.end() && desc->second < fields.size() &&
            fields[desc->second] != "-" && fields[desc->second] != "mem") {
            auto number = numbers.emplace(fields[desc->second], int(numbers.size()) + 1);
            fields[desc->second] = std::to_string(number.first->second);
        }
        for (std::size_t i = 0; i < fields.size(); ++i)
            out << (i ? "\t" : "") << fields[i];
        out << '\n';
    }
    return out.str();
}

// Read as far as the question needs, the test's own files answer as the
// whole snapshot read before does, but for the description numbers, which
// count the descriptions read: the descriptors that cannot match are left
// out, yet counted in #OPEN.
TEST_F(NarrowedQuestion, TheTestsFilesReadNarrowedAnswerAsTheWholeSnapshot) {
    std::vector<std::vector<std::pair<std::string, bool>>> cases = {
        {{held_, false}},
        {{mapped_, false}},
        {{dir_.path(), false}},
        {{held_, false}, {mapped_, false}},
    };
    // A filesystem the test's processes alone use.
    if (mounted_)
        cases.push_back({{dir_.path(), true}});
    for (const auto& operands : cases) {
        SCOPED_TRACE(shown(operands));
        Question question = questionOf(operands);
        ASSERT_EQ(question.files.size(), operands.size());
        const QuestionScope scope = scopeOf(question);
        ASSERT_FALSE(scope.whole);
        ProcessesRead narrowed;
        readProcessesOnce(&narrowed, scope);
        std::size_t kept = 0, leftOut = 0;
        for (const linuxhost::ProcessFacts& p : narrowed.facts.processes) {
            kept += p.descriptors.size();
            leftOut += p.descriptors.leftOut();
        }
        EXPECT_GT(leftOut, kept);
        EXPECT_EQ(descriptionsRenumbered(answerOf(narrowed, question, scope)),
                  descriptionsRenumbered(answerOf(read_, question, QuestionScope())));
    }
}

TEST_F(NarrowedQuestion, RandomFilesAsTheWholeSnapshotAnswers) {
    // Every path the whole snapshot shows: descriptions and mapped files.
    std::vector<std::string> paths;
    {
        SystemFacts facts = read_.facts;
        linuxhost::Fd proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        linuxhost::readSharedFacts(proc.get(), &facts, QuestionScope());
        SnapshotModel model;
        linuxhost::fillModel(facts, read_.grouping, &model);
        for (const ModelFile& file : model.files) {
            std::string path = model.textOf(file.path);
            if (!path.empty() && path[0] == '/')
                paths.push_back(path);
        }
    }
    ASSERT_FALSE(paths.empty());

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::pair<std::string, bool>> operands;
        const int count = 1 + int(random() % 3);
        for (int i = 0; i < count; ++i)
            operands.emplace_back(paths[random() % paths.size()], random() % 4 == 0);
        Question question = questionOf(operands);
        if (!question.files.empty())
            expectSameAnswer(read_, question, shown(operands));
    }
}

// The whole snapshot as read, cut down to the processes asked and their
// ancestors (and the threads of those with tables of their own), regrouped:
// what reading those alone must give.
ProcessesRead cutDown(const ProcessesRead& whole, const std::vector<std::uint32_t>& pids) {
    std::map<long, long> parentOf;
    for (const linuxhost::ProcessFacts& p : whole.facts.processes)
        parentOf.emplace(p.pid, p.ppid);
    std::set<long> kept;
    for (std::uint32_t pid : pids)
        for (long p = long(pid); parentOf.count(p) && kept.insert(p).second;)
            p = parentOf[p];
    auto threadOfKept = [&](const linuxhost::ProcessFacts& p) {
        return kept.count(p.ppid) && access(("/proc/" + std::to_string(p.ppid) + "/task/" +
                                             std::to_string(p.pid))
                                                .c_str(),
                                            F_OK) == 0;
    };
    ProcessesRead cut;
    cut.facts = whole.facts;
    cut.facts.processes.clear();
    for (const linuxhost::ProcessFacts& p : whole.facts.processes)
        if (kept.count(p.pid) || threadOfKept(p))
            cut.facts.processes.push_back(p);
    linuxhost::KernelDescriptionOrder order;
    cut.grouping = live::underKernelReader() ? linuxhost::groupByIdentity(cut.facts, order, 2)
                                             : linuxhost::groupDescriptions(cut.facts, order, 2);
    return cut;
}

// Processes asked by pid are read with their ancestors alone: the answer
// the whole snapshot cut down to them gives, but for the description
// numbers, which count the descriptions read. The test's own processes,
// whose ancestors are the test's, and the first process, which has none; a
// pid that names no process is read whole. (Not the test's own process: it
// opens files while it reads.)
TEST_F(NarrowedQuestion, PidsAsTheirAncestorsAnswer) {
    const std::vector<std::vector<std::uint32_t>> cases = {
        {std::uint32_t(holder_->pid())},
        {std::uint32_t(other_->pid()), std::uint32_t(holder_->pid())},
        {1},
        {std::uint32_t(holder_->pid()), 0x7FFFFFFE},
    };
    for (const std::vector<std::uint32_t>& pids : cases) {
        std::string asked;
        for (std::uint32_t pid : pids)
            asked += "-p " + std::to_string(pid) + " ";
        SCOPED_TRACE(asked);
        Question question;
        question.pids = pids;
        const QuestionScope scope = scopeOf(question);
        ASSERT_EQ(scope.pids, pids);
        ProcessesRead narrowed;
        readProcessesOnce(&narrowed, scope);
        if (pids.back() == 0x7FFFFFFE) {
            // Read whole: the process neither asked nor an ancestor is there.
            bool otherRead = false;
            for (const linuxhost::ProcessFacts& p : narrowed.facts.processes)
                otherRead = otherRead || p.pid == other_->pid();
            EXPECT_TRUE(otherRead);
            continue;
        }
        // In a small container every process may be an ancestor of the
        // asked ones; fewer are read only where the cut leaves some out.
        const ProcessesRead cut = cutDown(read_, pids);
        if (cut.facts.processes.size() < read_.facts.processes.size()) {
            EXPECT_LT(narrowed.facts.processes.size(), read_.facts.processes.size());
        }
        EXPECT_EQ(live::renumbered(answerOf(narrowed, question, scope)),
                  live::renumbered(answerOf(cut, question, QuestionScope())));
    }
}

}  // namespace
