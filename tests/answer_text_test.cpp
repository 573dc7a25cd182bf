// The text answers to FILE... and --pid on hand-built models: what no live
// system shows on demand, a loop of parent links, a mapping without a
// descriptor, lists without descriptor numbers, repeated pids.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "answer_text.h"
#include "run_report.h"

namespace {

using vemo::LinuxKind;

// A process refers to a file by its row, counted from 0 in the order of the file() calls, not by
// the number given there.
struct Built {
    vemo::SnapshotModel model;
    Built() { model.convention = vemo::Convention::Linux; }
    void file(std::uint32_t number, const std::string& path) {
        vemo::ModelFile f;
        f.number = number;
        f.kind = std::uint16_t(LinuxKind::Regular);
        f.access = vemo::ACCESS_READ;
        f.size = 1;
        f.path = model.addText(path);
        model.files.push_back(f);
        // Read after the push, the size gives each file its own inode on device 1: the first gets
        // 1, the second 2.
        model.identities.push_back(vemo::FileIdentity{1, model.files.size(), true});
    }
    // Rows with their descriptor numbers.
    void process(std::uint32_t pid, std::uint32_t ppid, const std::string& command,
                 const std::vector<std::pair<std::uint32_t, std::uint32_t>>& list) {
        vemo::ModelProcess p;
        p.pid = pid;
        p.ppid = ppid;
        p.handleCount = std::uint32_t(list.size());
        p.command = model.addText(command);
        p.hasList = true;
        // Taken before the rows go in, so that it points at the first of them; a process added
        // after a list of two starts at 2.
        p.listStart = std::uint32_t(model.handles.size());
        p.listLength = std::uint32_t(list.size());
        for (const auto& entry : list) {
            // The two vectors run in step: the descriptor number of handles[i] is descriptors[i].
            model.handles.push_back(entry.first);
            model.descriptors.push_back(entry.second);
        }
        model.processes.push_back(p);
    }
};

// tmpfile gives the writer a real FILE that vanishes when closed, so the text must be fetched
// before fclose.
std::string answerOf(const vemo::SnapshotModel& model, const vemo::Question& question) {
    vemo::Answer answer(model, question, false);
    std::FILE* out = std::tmpfile();
    vemo::writeAnswerText(model, question, answer, out);
    std::string text = fixture::contentOf(out);
    std::fclose(out);
    return text;
}

// The identity stays at its default, so a file can be found by its path alone.
vemo::Question asking(const std::vector<std::string>& paths, std::vector<std::uint32_t> pids = {}) {
    vemo::Question question;
    for (const std::string& path : paths)
        question.files.push_back(vemo::FileQuestion{path, path, vemo::FileIdentity()});
    question.pids = std::move(pids);
    return question;
}

const std::string FILE_HEADER =
    "FILE\n\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n\t\tPID\tPPID\tFROM\tFD\tPROCESS\n";
const std::string PID_HEADER =
    "PID\tPPID\tUSER\t#OPEN\tPROCESS\n\tFROM\tFD\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n";
const std::uint32_t NONE = vemo::NONE;

// Every holder of a description inside a loop inherits it from no one.
TEST(AnswerText, LoopOfParentLinks) {
    // 10 and 20 name each other as parent, and 30 hangs from 10, so its way up ends in the loop
    // too. All three hold row 0, and all show ? under FROM.
    Built b;
    b.file(1, "/a");
    b.process(10, 20, "x", {{0, 3}});
    b.process(20, 10, "y", {{0, 4}});
    b.process(30, 10, "z", {{0, 5}});
    EXPECT_EQ(answerOf(b.model, asking({"/a"})), FILE_HEADER +
                                                    "/a\n"
                                                    "\t1\t1\tREG\tr---\t/a\n"
                                                    "\t\t10\t20\t?\t3\t[x]\n"
                                                    "\t\t20\t10\t?\t4\t[y]\n"
                                                    "\t\t30\t10\t?\t5\t[z]\n");
}

// The holder in its own right comes first, wherever its row is.
TEST(AnswerText, OwnHolderFirst) {
    // The child comes first both by row and by pid, yet 20 is printed above it. The parent of 20
    // has no row here, hence the - under FROM. The child's two descriptors share one line as 7,9,
    // and a path asked for twice is answered twice.
    Built b;
    b.file(1, "/a");
    b.process(5, 20, "child", {{0, 7}, {0, 9}});
    b.process(20, 1, "parent", {{0, 3}});
    EXPECT_EQ(answerOf(b.model, asking({"/a", "/a"})),
              FILE_HEADER + "/a\n"
                            "\t1\t1\tREG\tr---\t/a\n"
                            "\t\t20\t1\t-\t3\t[parent]\n"
                            "\t\t5\t20\t20\t7,9\t[child]\n"
                            "/a\n"
                            "\t1\t1\tREG\tr---\t/a\n"
                            "\t\t20\t1\t-\t3\t[parent]\n"
                            "\t\t5\t20\t20\t7,9\t[child]\n");
}

// A file mapped into memory has neither description nor descriptor number.
TEST(AnswerText, MappingWithoutDescriptor) {
    // NONE as the file's number prints mem under DESC, and NONE as the descriptor prints mem under
    // FD. The mapping still counts in #2, since process() counts list entries.
    Built b;
    b.file(NONE, "/lib/x.so");
    b.file(1, "/a");
    b.process(10, 1, "x", {{0, NONE}, {1, 3}});
    EXPECT_EQ(answerOf(b.model, asking({}, {10})), PID_HEADER +
                                                      "10\t1\t?\t#2\t[x]\n"
                                                      "\t-\tmem\tmem\t1\tREG\tr---\t/lib/x.so\n"
                                                      "\t-\t3\t1\t1\tREG\tr---\t/a\n");
}

// An image without descriptor numbers: "?" for them.
TEST(AnswerText, NoDescriptorNumbers) {
    Built b;
    b.file(1, "/a");
    b.process(10, 1, "x", {{0, 3}});
    // Only the descriptors go; the handles stay, so the holder is still found.
    b.model.descriptors.clear();
    EXPECT_EQ(answerOf(b.model, asking({"/a"})), FILE_HEADER + "/a\n"
                                                               "\t1\t1\tREG\tr---\t/a\n"
                                                               "\t\t10\t1\t-\t?\t[x]\n");
}

// Every row of a repeated pid; the first is the parent of the others' kin.
TEST(AnswerText, RepeatedPid) {
    // Asked for as 11, 10, the processes come out as 10, 10, 11. Row 0 is held by the first
    // process 10, so the child has it from 10; row 1 is held only by the second, so there the
    // child's FROM is -.
    Built b;
    b.file(1, "/a");
    b.file(2, "/b");
    b.process(10, 1, "first", {{0, 3}});
    b.process(10, 1, "second", {{1, 3}});
    b.process(11, 10, "child", {{0, 4}, {1, 5}});
    EXPECT_EQ(answerOf(b.model, asking({}, {11, 10})),
              PID_HEADER + "10\t1\t?\t#1\t[first]\n"
                           "\t-\t3\t1\t1\tREG\tr---\t/a\n"
                           "10\t1\t?\t#1\t[second]\n"
                           "\t-\t3\t2\t1\tREG\tr---\t/b\n"
                           "11\t10\t?\t#2\t[child]\n"
                           "\t10\t4\t1\t1\tREG\tr---\t/a\n"
                           "\t-\t5\t2\t1\tREG\tr---\t/b\n");
}

}  // namespace
