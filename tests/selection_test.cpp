// The processes a question selects (--pid, -u, -c) on a small hand-built
// model: each kind alone, their combinations, none matching; and the
// answers built on the selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "answer.h"
#include "answer_text.h"
#include "run_report.h"

namespace {

using vemo::NONE;

// Rows: 0 systemd (root), 1 bash and 2 vim (ann), 3 bash (bob), 4 bash of
// a user id without a name, 5 a process whose user is not known and whose
// program could not be read, 6 a second row of pid 101.
struct Users {
    vemo::SnapshotModel model;
    Users() {
        model.convention = vemo::Convention::Linux;
        const vemo::TextRef root = model.addText("root");
        const vemo::TextRef ann = model.addText("ann");
        const vemo::TextRef bob = model.addText("bob");
        process(1, 0, "/usr/lib/systemd/systemd", "systemd", {0, root});
        process(100, 1, "/usr/bin/bash", "bash", {1000, ann});
        process(101, 100, "/usr/bin/vim", "vim", {1000, ann});
        process(200, 1, "/usr/bin/bash", "bash", {1001, bob});
        process(300, 1, "/usr/bin/bash", "bash", {4000000000u, {}});
        process(400, 1, "", "kworker", {NONE, {}});
        process(101, 100, "/usr/bin/vim", "vim", {1000, ann});
    }
    void process(std::uint32_t pid, std::uint32_t ppid, const std::string& program,
                 const std::string& command, vemo::ProcessUser user) {
        vemo::ModelProcess p;
        p.pid = pid;
        p.ppid = ppid;
        if (!program.empty())
            p.programPath = model.addText(program);
        p.command = model.addText(command);
        p.hasList = true;
        model.processes.push_back(p);
        model.users.push_back(user);
    }
};

// A -u argument as the programs read it: a number, or a name with the id
// it has "here" (NONE: no user of that name here).
vemo::UserQuestion uid(std::uint32_t id) { return {std::to_string(id), id, false}; }
vemo::UserQuestion name(const std::string& n, std::uint32_t idHere = NONE) {
    return {n, idHere, true};
}

struct SelectionCase {
    const char* name;
    std::vector<std::uint32_t> pids;
    std::vector<vemo::UserQuestion> users;
    std::vector<std::string> commands;
    bool sameSystem;
    std::vector<std::uint32_t> rows;  // selected
    std::vector<std::uint32_t> missingPids;
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class Selections : public testing::TestWithParam<SelectionCase> {};

TEST_P(Selections, SelectTheseRows) {
    const SelectionCase& c = GetParam();
    Users u;
    vemo::Question question;
    question.pids = c.pids;
    question.users = c.users;
    question.commands = c.commands;
    question.sameSystem = c.sameSystem;
    vemo::ProcessSelection selection = vemo::selectProcesses(u.model, question);
    EXPECT_TRUE(selection.narrowed);
    EXPECT_EQ(selection.rows, c.rows);
    EXPECT_EQ(selection.missingPids, c.missingPids);
    ASSERT_EQ(selection.selected.size(), u.model.processes.size());
    for (std::uint32_t row = 0; row < u.model.processes.size(); ++row)
        EXPECT_EQ(selection.has(row),
                  std::find(c.rows.begin(), c.rows.end(), row) != c.rows.end())
            << "row " << row;
    ASSERT_NE(selection.filter(), nullptr);
    EXPECT_EQ(*selection.filter(), selection.selected);
}

const bool LIVE = true;
const bool IMAGE = false;

INSTANTIATE_TEST_SUITE_P(
    Cases, Selections,
    testing::Values(
        // One kind alone.
        SelectionCase{"PidOnly", {100}, {}, {}, LIVE, {1}, {}},
        SelectionCase{"PidOfTwoRows", {101}, {}, {}, LIVE, {2, 6}, {}},
        SelectionCase{"UserIdOnly", {}, {uid(1000)}, {}, LIVE, {1, 2, 6}, {}},
        SelectionCase{"UserNameOnly", {}, {name("ann", 1000)}, {}, LIVE, {1, 2, 6}, {}},
        // Live, a name stands for its id here, whatever name the snapshot
        // found for that id first.
        SelectionCase{"AnotherNameOfAnId", {}, {name("toor", 0)}, {}, LIVE, {0}, {}},
        SelectionCase{"UserIdWithoutAName", {}, {uid(4000000000u)}, {}, LIVE, {4}, {}},
        SelectionCase{"CommandOnly", {}, {}, {"bash"}, LIVE, {1, 3, 4}, {}},
        // The name as the report shows it, brackets and all; the command
        // name or the shown name by prefix, case kept; /REGEX/ as an
        // extended expression found anywhere in either.
        SelectionCase{"CommandInBrackets", {}, {}, {"[kworker]"}, LIVE, {5}, {}},
        SelectionCase{"CommandByPrefix", {}, {}, {"kwork", "ba"}, LIVE, {1, 3, 4, 5}, {}},
        SelectionCase{"CommandInAnotherCase", {}, {}, {"Bash", "bashful"}, LIVE, {}, {}},
        SelectionCase{"CommandByExpression", {}, {}, {"/^(vi|sys)/"}, LIVE, {0, 2, 6}, {}},
        SelectionCase{"CommandByExpressionInside", {}, {}, {"/work/"}, LIVE, {5}, {}},
        SelectionCase{"CommandByExpressionAnchored", {}, {}, {"/^ash$/"}, LIVE, {}, {}},
        // Several values of one kind: any of them.
        SelectionCase{"TwoUsers", {}, {uid(0), name("bob", 1001)}, {}, LIVE, {0, 3}, {}},
        SelectionCase{"TwoCommands", {}, {}, {"vim", "systemd"}, LIVE, {0, 2, 6}, {}},
        // Kinds together: one of each.
        SelectionCase{"UserAndCommand", {}, {name("ann", 1000)}, {"bash"}, LIVE, {1}, {}},
        SelectionCase{"UsersAndCommands", {}, {uid(1000), uid(1001)}, {"bash", "vim"}, LIVE,
                      {1, 2, 3, 6}, {}},
        SelectionCase{"PidAndUser", {100, 200}, {uid(1001)}, {}, LIVE, {3}, {}},
        SelectionCase{"PidAndCommand", {1, 100, 300}, {}, {"bash"}, LIVE, {1, 4}, {}},
        SelectionCase{"AllThree", {100, 101, 200}, {uid(1000)}, {"vim"}, LIVE, {2, 6}, {}},
        // None matching; a pid the snapshot lacks is missing, one that is
        // there but not selected is not.
        SelectionCase{"NoneMatching", {}, {uid(1001)}, {"vim"}, LIVE, {}, {}},
        SelectionCase{"NoSuchUser", {}, {uid(5)}, {}, LIVE, {}, {}},
        SelectionCase{"MissingPid", {999, 100, 999}, {uid(1001)}, {}, LIVE, {}, {999}},
        // No user: never selected by a user.
        SelectionCase{"UnknownUserNeverMatches", {400}, {uid(0), name("kworker")}, {}, LIVE, {},
                      {}},
        // An image: a name is the one it recorded; its id here counts only
        // for a user the image recorded without a name.
        SelectionCase{"ImageNameNotAUserHere", {}, {name("ann")}, {}, IMAGE, {1, 2, 6}, {}},
        SelectionCase{"ImageNameOfAnotherIdHere", {}, {name("ann", 1001)}, {}, IMAGE, {1, 2, 6},
                      {}},
        SelectionCase{"ImageUserWithoutAName", {}, {name("carol", 4000000000u)}, {}, IMAGE, {4},
                      {}},
        SelectionCase{"ImageUserId", {}, {uid(1001)}, {"bash"}, IMAGE, {3}, {}}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

TEST(Selection, NothingAskedSelectsEveryRow) {
    Users u;
    vemo::ProcessSelection selection = vemo::selectProcesses(u.model, vemo::Question());
    EXPECT_FALSE(selection.narrowed);
    EXPECT_EQ(selection.rows, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(selection.selected.empty());
    EXPECT_EQ(selection.filter(), nullptr);
    EXPECT_TRUE(selection.has(5));
}

// A model without users (OS/2, an image from before they were kept): no
// user selects anything; names are still the report's.
TEST(Selection, ModelWithoutUsers) {
    Users u;
    u.model.users.clear();
    vemo::Question question;
    question.users = {uid(0), name("root", 0)};
    EXPECT_TRUE(vemo::selectProcesses(u.model, question).rows.empty());
    question.users.clear();
    question.commands = {"vim"};
    EXPECT_EQ(vemo::selectProcesses(u.model, question).rows, (std::vector<std::uint32_t>{2, 6}));
}

std::string answerOf(const vemo::SnapshotModel& model, const vemo::Question& question,
                     bool* found) {
    vemo::Answer answer(model, question, false);
    *found = answer.found();
    EXPECT_EQ(answer.processes, answer.selection().rows);
    std::FILE* out = std::tmpfile();
    vemo::writeAnswerText(model, question, answer, out);
    std::string text = fixture::contentOf(out);
    std::fclose(out);
    return text;
}

// The answer to -u and -c is the --pid layout of the processes selected,
// USER as the report shows it; nothing selected is nothing found.
TEST(Selection, AnswersInThePidLayout) {
    Users u;
    vemo::Question question;
    question.users = {uid(4000000000u), uid(1001)};
    question.commands = {"bash"};
    bool found = false;
    EXPECT_EQ(answerOf(u.model, question, &found),
              "PID\tPPID\tUSER\t#OPEN\tPROCESS\n\tFROM\tFD\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n"
              "200\t1\tbob\t#0\tbash\n"
              "300\t1\t4000000000\t#0\tbash\n");
    EXPECT_TRUE(found);
    question.commands = {"[kworker]"};
    EXPECT_EQ(answerOf(u.model, question, &found),
              "PID\tPPID\tUSER\t#OPEN\tPROCESS\n\tFROM\tFD\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n");
    EXPECT_FALSE(found);
}

}  // namespace
