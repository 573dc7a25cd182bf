// vemo-replay's answers to who holds a FILE and what a --pid holds, on the
// shipped OS/2 sample and the committed Linux fixture; "--" before names
// that begin with "-"; files that are not snapshot images.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "run_program.h"
#include "run_report.h"
#include "scratch_dir.h"

namespace {

using fixture::Outcome;

// The macro must be a string literal without an extension: the compiler joins it to the suffix
// here, and the cases for an image without users join the same literal to
// "-without-users.lnximage".
const std::string LINUX_FIXTURE = VEMO_LINUX_FIXTURE ".lnximage";

// Runs the program once with these arguments and /dev/null as its standard input, so a case cannot
// wait on a terminal. The test that does read an image from standard input calls runProgram
// itself.
Outcome replay(const std::vector<std::string>& args) {
    return fixture::runProgram(VEMO_REPLAY, args, "/dev/null");
}

// Two heading rows: one tab before the object's fields, two before each holder's. The nine
// characters of "  SIZE   " cover a size padded to eight places and a space, which sets ATTRIB
// above the attributes. It is a std::string, as are the other headers, because the cases append
// literals to it with +, and two plain literals cannot be added.
const std::string OS2_FILE_HEADER =
    "FILE\n\tSFN\t  SIZE   ATTRIB PATH\n\t\tPID\tPPID\tFROM\tPROCESS\n";
// Linux rows are separated by tabs alone, with no padding of SIZE. FD belongs to the holder's row,
// since each holder can reach the same object by other numbers: /dev/null is "0,1" in process 1
// and "0" in process 70000.
const std::string LINUX_FILE_HEADER =
    "FILE\n\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n\t\tPID\tPPID\tFROM\tFD\tPROCESS\n";
// Os2Pids and PidsNotInTheImage spell this same text out instead of using the constant, so a
// change of the layout has to be made in those two cases as well.
const std::string OS2_PID_HEADER = "PID\tPPID\t#OPEN\tPROCESS\n\tFROM\tSFN\t  SIZE   ATTRIB PATH\n";
// The layout of --pid, also expected for -u, -c and -d when no FILE is named. FROM is "-" for a
// holding the process did not inherit, otherwise the pid it came from.
const std::string LINUX_PID_HEADER =
    "PID\tPPID\tUSER\t#OPEN\tPROCESS\n\tFROM\tFD\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n";
// The fixture's processes as the --pid layout shows them.
const std::string SYSTEMD_LINES = "1\t0\troot\t#3\tsystemd\n"
                                  "\t-\t0,1\t0\t0\tCHR\trw--\t/dev/null\n"
                                  "\t-\t4\t4\t0\tUNIX\trw-c\tsocket:[40213]\n";
// The size 5368709120 is 5 * 1024^3, more than 32 bits can hold, so a truncated size would show
// here. FROM 1 marks /dev/null as inherited from systemd. The lines are not sorted by descriptor
// (3, 0, 1), and #4 is more than the three descriptors listed, so neither the order nor the count
// can be worked out from the rest of the text.
const std::string TOOL_LINES = "70000\t1\tann\t#4\ttool\n"
                               "\t-\t3\t3\t5368709120\tREG\tr--c\t/srv/Backups/Disk Image.iso\n"
                               "\t1\t0\t0\t0\tCHR\trw--\t/dev/null\n"
                               "\t-\t1\t1\t1234\tREG\t-wa-\t/var/log/tab\\x09here.log\n";
// Each path tests one rule of escaping: a newline becomes \x0a, a backslash is doubled, the lone
// byte e9, which is not valid UTF-8, becomes \xe9, while the valid pair c3 a9 passes through
// unchanged. In this source "\\x" is therefore text the program prints, and "\x" is a real byte.
// The last line is the log inherited from 70000.
const std::string EDIT_LINES = "70001\t70000\tann\t#6\tedit.v2\n"
                               "\t-\t2\t2\t77\tREG\tr---\t/home/ann/new\\x0aline.txt\n"
                               "\t-\t5\t5\t4096\tDIR\tr--c\t/home/ann/back\\\\slash\n"
                               "\t-\t6\t6\t3\tREG\tr---\t/home/ann/caf\\xe9.txt\n"
                               "\t-\t7\t7\t9\tREG\tr---\t/home/ann/caf\xc3\xa9.txt\n"
                               "\t70000\t1\t1\t1234\tREG\t-wa-\t/var/log/tab\\x09here.log\n";
// A process with nothing open still gets its own line, with #0 and no holdings below. The brackets
// are part of the name shown: -c finds it both by "[kworker/0:1]" and by the prefix "kworker/"
// without the bracket.
const std::string KWORKER_LINES = "4242\t1\troot\t#0\t[kworker/0:1]\n";
// Holdings that could not be read are shown as "#?" and "(unreadable)", distinct from the #0 of a
// process that has none. Such a process can still be selected by pid, user or command, and the run
// still ends with status 0.
const std::string SSHD_LINES = "5000\t1\troot\t#?\tsshd\n"
                               "\t(unreadable)\n";
// The id 4000000000 is above 2147483647, so it would turn negative in a signed 32-bit number.
// Having no name in the image, the user is both shown and selected by that id.
const std::string TAIL_LINES = "6000\t4999\t4000000000\t#1\ttail\n"
                               "\t-\t8\t8\t0\tTCPv6\trw--\tsocket:[51234]\n";

// One run of vemo-replay and everything it must produce. The cases fill it by position in braces,
// so the order of the fields matters.
struct QuestionCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and made of
    // letters, digits or underscores, as GoogleTest requires.
    const char* name;
    // Passed to replay() unchanged, without the program's own name. The cases put options before,
    // after and between the file names on purpose, as either order has to work.
    std::vector<std::string> args;
    // Standard output, the error messages and the exit status, in that order. Status 0 goes with
    // any answer, even a partial one: with pids 99, 6 and 99, process 6 is printed, 99 is reported
    // once, and the status is 0. When nothing matches, the output is empty, without even a header,
    // and the status is 1.
    Outcome expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// QuestionCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.name; }

// Holds no state: each case is a separate run of the program, so the cases may run alone or in any
// order.
class Questions : public testing::TestWithParam<QuestionCase> {};

// Compares the whole outcome at once, so a stray error message or a wrong status fails the case
// even when the output is right.
TEST_P(Questions, WholeAnswer) { EXPECT_EQ(replay(GetParam().args), GetParam().expected); }

// Repeated values of one option add up, while different options narrow each other: user 0 with
// pids 70000 and 5000 leaves only 5000, as 70000 belongs to ann. Processes selected by user come
// in the image's order, not that of the arguments: "-u 4000000000 -uann" prints 70000 and 70001
// before 6000. With -d the FD column shrinks but #OPEN does not: "1-2,9" cuts systemd's "0,1" to
// "1" and leaves #3. Each FILE asked for is echoed as a heading as it was typed, apart from
// escaping, even if nothing holds it, as long as another one is held.
INSTANTIATE_TEST_SUITE_P(
    Cases, Questions,
    testing::Values(
        // The console opened by cmd and inherited by its two children; a path
        // in another case; a file that only the system holds; one nobody does.
        QuestionCase{"Os2Holders",
                     {VEMO_SAMPLE, "\\DEV\\CON", "c:\\os2\\OS2.INI", "C:\\swapper.dat", "C:\\NONE"},
                     {OS2_FILE_HEADER +
                          "\\DEV\\CON\n"
                          "\t20\t       0 ------ 0x0042 \\dev\\con\n"
                          "\t\t2\t1\t-\tcmd\n"
                          "\t\t3\t2\t2\te\n"
                          "\t\t4\t2\t2\tzip\n"
                          "c:\\os2\\OS2.INI\n"
                          "\t21\t   48213 a----- 0x0022 c:\\os2\\os2.ini\n"
                          "\t\t1\t0\t-\tpmshell\n"
                          "C:\\swapper.dat\n"
                          "\t30\t20971520 ---sh- 0x0092 C:\\SWAPPER.DAT\n"
                          "C:\\NONE\n",
                      "", 0}},
        QuestionCase{"Os2NothingHoldsIt", {VEMO_SAMPLE, "C:\\NONE"},
                     {"", "vemo-replay: " VEMO_SAMPLE ": nothing holds C:\\\\NONE\n", 1}},
        // With --pid, only what those processes hold.
        QuestionCase{"Os2HoldersAmongPids", {"--pid", "4", VEMO_SAMPLE, "\\dev\\con", "C:\\SWAPPER.DAT"},
                     {OS2_FILE_HEADER +
                          "\\dev\\con\n"
                          "\t20\t       0 ------ 0x0042 \\dev\\con\n"
                          "\t\t4\t2\t2\tzip\n"
                          "C:\\SWAPPER.DAT\n",
                      "", 0}},
        QuestionCase{"Os2Pids", {"-p", "3", "--pid=6", VEMO_SAMPLE},
                     {"PID\tPPID\t#OPEN\tPROCESS\n\tFROM\tSFN\t  SIZE   ATTRIB PATH\n"
                      "3\t2\t#5\te\n"
                      "\t2\t20\t       0 ------ 0x0042 \\dev\\con\n"
                      "\t2\t23\t    2210 a----- 0x0021 c:\\home\\session.log\n"
                      "\t-\t24\t     731 a----- 0x0022 c:\\home\\todo.txt\n"
                      "6\t1\t#1\twinos2\n"
                      "\t-\t29\t     412 a----- 0x0042 c:\\winos2\\progman.ini\n",
                      "", 0}},
        QuestionCase{"PidsNotInTheImage", {VEMO_SAMPLE, "--pid", "99", "--pid", "6", "--pid", "99"},
                     {"PID\tPPID\t#OPEN\tPROCESS\n\tFROM\tSFN\t  SIZE   ATTRIB PATH\n"
                      "6\t1\t#1\twinos2\n"
                      "\t-\t29\t     412 a----- 0x0042 c:\\winos2\\progman.ini\n",
                      "vemo-replay: " VEMO_SAMPLE ": no process 99\n", 0}},
        QuestionCase{"NoPidInTheImage", {VEMO_SAMPLE, "--pid", "99"},
                     {"", "vemo-replay: " VEMO_SAMPLE ": no process 99\n", 1}},
        // Descriptor numbers; a path that needs escaping; the parent that
        // opened the log and the child that inherited it.
        QuestionCase{"LinuxHolders",
                     {LINUX_FIXTURE, "/dev/null", "/var/log/tab\there.log", "/srv/nothing"},
                     {LINUX_FILE_HEADER +
                          "/dev/null\n"
                          "\t0\t0\tCHR\trw--\t/dev/null\n"
                          "\t\t1\t0\t-\t0,1\tsystemd\n"
                          "\t\t70000\t1\t1\t0\ttool\n"
                          "/var/log/tab\\x09here.log\n"
                          "\t1\t1234\tREG\t-wa-\t/var/log/tab\\x09here.log\n"
                          "\t\t70000\t1\t-\t1\ttool\n"
                          "\t\t70001\t70000\t70000\t1\tedit.v2\n"
                          "/srv/nothing\n",
                      "", 0}},
        // A relative path or one with dots is its absolute path here.
        QuestionCase{"LinuxPathMadeAbsolute", {LINUX_FIXTURE, "/home/ann/../ann/./caf\xc3\xa9.txt"},
                     {LINUX_FILE_HEADER +
                          "/home/ann/../ann/./caf\xc3\xa9.txt\n"
                          "\t7\t9\tREG\tr---\t/home/ann/caf\xc3\xa9.txt\n"
                          "\t\t70001\t70000\t-\t7\tedit.v2\n",
                      "", 0}},
        QuestionCase{"LinuxPids", {"--pid", "70001", "--pid", "5000", LINUX_FIXTURE},
                     {LINUX_PID_HEADER + EDIT_LINES + SSHD_LINES, "", 0}},
        // -u and -c: the --pid layout for the processes selected.
        QuestionCase{"LinuxUserByName", {"-u", "ann", LINUX_FIXTURE},
                     {LINUX_PID_HEADER + TOOL_LINES + EDIT_LINES, "", 0}},
        QuestionCase{"LinuxUserById", {LINUX_FIXTURE, "--user", "0"},
                     {LINUX_PID_HEADER + SYSTEMD_LINES + KWORKER_LINES + SSHD_LINES, "", 0}},
        // A user the image keeps without a name: by its id.
        QuestionCase{"LinuxUserWithoutAName", {LINUX_FIXTURE, "--user=4000000000"},
                     {LINUX_PID_HEADER + TAIL_LINES, "", 0}},
        QuestionCase{"LinuxUsersRepeated", {LINUX_FIXTURE, "-u", "4000000000", "-uann"},
                     {LINUX_PID_HEADER + TOOL_LINES + EDIT_LINES + TAIL_LINES, "", 0}},
        // A name that is no user here may be one in the image; one that is
        // in neither selects nothing.
        QuestionCase{"LinuxUserInNeither", {LINUX_FIXTURE, "-u", "no-such-user-of-vemo"},
                     {"", "vemo-replay: " + LINUX_FIXTURE + ": no process selected\n", 1}},
        // The name the report shows, byte for byte: brackets included.
        QuestionCase{"LinuxCommand", {LINUX_FIXTURE, "-c", "[kworker/0:1]", "--command=sshd"},
                     {LINUX_PID_HEADER + KWORKER_LINES + SSHD_LINES, "", 0}},
        QuestionCase{"LinuxCommandNotAsShown", {LINUX_FIXTURE, "-c", "python3", "-c", "Tail"},
                     {"", "vemo-replay: " + LINUX_FIXTURE + ": no process selected\n", 1}},
        // By prefix of the command name, or an extended expression.
        QuestionCase{"LinuxCommandByPrefix", {LINUX_FIXTURE, "-c", "kworker/", "-c", "ss"},
                     {LINUX_PID_HEADER + KWORKER_LINES + SSHD_LINES, "", 0}},
        QuestionCase{"LinuxCommandByExpression", {LINUX_FIXTURE, "-c", "/^(sys|ta)|[.]v[0-9]$/"},
                     {LINUX_PID_HEADER + SYSTEMD_LINES + EDIT_LINES + TAIL_LINES, "", 0}},
        // A process of one of the users, with one of the names, among the pids.
        QuestionCase{"LinuxUserAndCommand", {LINUX_FIXTURE, "-u", "ann", "-c", "edit.v2", "-c", "tail"},
                     {LINUX_PID_HEADER + EDIT_LINES, "", 0}},
        QuestionCase{"LinuxUserAndPid", {LINUX_FIXTURE, "-u", "0", "-p", "70000", "-p", "5000"},
                     {LINUX_PID_HEADER + SSHD_LINES, "", 0}},
        QuestionCase{"LinuxPidOfAnotherUser", {LINUX_FIXTURE, "-u", "ann", "-p", "5000", "-p", "99"},
                     {"",
                      "vemo-replay: " + LINUX_FIXTURE + ": no process 99\n" +
                          "vemo-replay: " + LINUX_FIXTURE + ": no process selected\n",
                      1}},
        // With FILE: the holders among the processes selected.
        QuestionCase{"LinuxHoldersOfAUser", {LINUX_FIXTURE, "-u", "root", "/dev/null",
                                             "/var/log/tab\there.log"},
                     {LINUX_FILE_HEADER +
                          "/dev/null\n"
                          "\t0\t0\tCHR\trw--\t/dev/null\n"
                          "\t\t1\t0\t-\t0,1\tsystemd\n"
                          "/var/log/tab\\x09here.log\n",
                      "", 0}},
        QuestionCase{"LinuxHoldersByCommand", {LINUX_FIXTURE, "-c", "tool", "/dev/null"},
                     {LINUX_FILE_HEADER +
                          "/dev/null\n"
                          "\t0\t0\tCHR\trw--\t/dev/null\n"
                          "\t\t70000\t1\t1\t0\ttool\n",
                      "", 0}},
        QuestionCase{"LinuxNoHolderOfTheUser", {LINUX_FIXTURE, "-u", "4000000000", "/dev/null"},
                     {"", "vemo-replay: " + LINUX_FIXTURE + ": nothing holds /dev/null\n", 1}},
        // -t: the pids of the answer alone, ascending, each once: the holder
        // and the child that inherited its file.
        QuestionCase{"LinuxPidsAlone", {"-t", LINUX_FIXTURE, "/var/log/tab\there.log", "/dev/null"},
                     {"1\n70000\n70001\n", "", 0}},
        QuestionCase{"LinuxPidsOfASelection", {LINUX_FIXTURE, "--pids", "-c", "/^(tail|sshd)$/"},
                     {"5000\n6000\n", "", 0}},
        QuestionCase{"LinuxPidsOfNothing", {"-t", LINUX_FIXTURE, "/srv/nothing"},
                     {"", "vemo-replay: " + LINUX_FIXTURE + ": nothing holds /srv/nothing\n", 1}},
        // -d: the descriptors kept, each holding's FD column narrowed with
        // it; every process that keeps one without a selection.
        QuestionCase{"LinuxDescriptorsLeftOut", {LINUX_FIXTURE, "-d", "^1", "-p", "70000", "-p", "70001"},
                     {LINUX_PID_HEADER +
                          "70000\t1\tann\t#4\ttool\n"
                          "\t-\t3\t3\t5368709120\tREG\tr--c\t/srv/Backups/Disk Image.iso\n"
                          "\t1\t0\t0\t0\tCHR\trw--\t/dev/null\n"
                          "70001\t70000\tann\t#6\tedit.v2\n"
                          "\t-\t2\t2\t77\tREG\tr---\t/home/ann/new\\x0aline.txt\n"
                          "\t-\t5\t5\t4096\tDIR\tr--c\t/home/ann/back\\\\slash\n"
                          "\t-\t6\t6\t3\tREG\tr---\t/home/ann/caf\\xe9.txt\n"
                          "\t-\t7\t7\t9\tREG\tr---\t/home/ann/caf\xc3\xa9.txt\n",
                      "", 0}},
        QuestionCase{"LinuxDescriptorsKept", {LINUX_FIXTURE, "--fd=1-2,9"},
                     {LINUX_PID_HEADER +
                          "1\t0\troot\t#3\tsystemd\n"
                          "\t-\t1\t0\t0\tCHR\trw--\t/dev/null\n"
                          "70000\t1\tann\t#4\ttool\n"
                          "\t-\t1\t1\t1234\tREG\t-wa-\t/var/log/tab\\x09here.log\n"
                          "70001\t70000\tann\t#6\tedit.v2\n"
                          "\t-\t2\t2\t77\tREG\tr---\t/home/ann/new\\x0aline.txt\n"
                          "\t70000\t1\t1\t1234\tREG\t-wa-\t/var/log/tab\\x09here.log\n",
                      "", 0}},
        QuestionCase{"LinuxDescriptorsOfAFile", {LINUX_FIXTURE, "-d", "0", "/dev/null"},
                     {LINUX_FILE_HEADER +
                          "/dev/null\n"
                          "\t0\t0\tCHR\trw--\t/dev/null\n"
                          "\t\t1\t0\t-\t0\tsystemd\n"
                          "\t\t70000\t1\t1\t0\ttool\n",
                      "", 0}},
        QuestionCase{"LinuxDescriptorsNoneKept", {LINUX_FIXTURE, "-d", "40-50", "-u", "ann"},
                     {"", "vemo-replay: " + LINUX_FIXTURE + ": nothing selected by -d\n", 1}},
        // +D and +d: by the held object's path, below DIR or in it.
        QuestionCase{"LinuxTree", {"+D", "/home", LINUX_FIXTURE, "--tree=/var/log"},
                     {LINUX_FILE_HEADER +
                          "/home\n"
                          "\t2\t77\tREG\tr---\t/home/ann/new\\x0aline.txt\n"
                          "\t\t70001\t70000\t-\t2\tedit.v2\n"
                          "\t5\t4096\tDIR\tr--c\t/home/ann/back\\\\slash\n"
                          "\t\t70001\t70000\t-\t5\tedit.v2\n"
                          "\t6\t3\tREG\tr---\t/home/ann/caf\\xe9.txt\n"
                          "\t\t70001\t70000\t-\t6\tedit.v2\n"
                          "\t7\t9\tREG\tr---\t/home/ann/caf\xc3\xa9.txt\n"
                          "\t\t70001\t70000\t-\t7\tedit.v2\n"
                          "/var/log\n"
                          "\t1\t1234\tREG\t-wa-\t/var/log/tab\\x09here.log\n"
                          "\t\t70000\t1\t-\t1\ttool\n"
                          "\t\t70001\t70000\t70000\t1\tedit.v2\n",
                      "", 0}},
        QuestionCase{"LinuxDirectoryEntries", {"+d", "/srv", "--dir", "/srv/Backups", LINUX_FIXTURE},
                     {LINUX_FILE_HEADER +
                          "/srv\n"
                          "/srv/Backups\n"
                          "\t3\t5368709120\tREG\tr--c\t/srv/Backups/Disk Image.iso\n"
                          "\t\t70000\t1\t-\t3\ttool\n",
                      "", 0}},
        // An image from before users were kept: USER is ?, and no user
        // matches.
        QuestionCase{"LinuxImageWithoutUsers",
                     {VEMO_LINUX_FIXTURE "-without-users.lnximage", "-c", "tail"},
                     {LINUX_PID_HEADER + "6000\t4999\t?\t#1\ttail\n"
                                         "\t-\t8\t8\t0\tTCPv6\trw--\tsocket:[51234]\n",
                      "", 0}},
        QuestionCase{"LinuxImageWithoutUsersSelectsNoUser",
                     {VEMO_LINUX_FIXTURE "-without-users.lnximage", "-u", "0"},
                     {"",
                      "vemo-replay: " VEMO_LINUX_FIXTURE
                      "-without-users.lnximage: no process selected\n",
                      1}},
        // OS/2 snapshots name no users; their names are the report's.
        QuestionCase{"Os2Command", {VEMO_SAMPLE, "-c", "winos2"},
                     {OS2_PID_HEADER + "6\t1\t#1\twinos2\n"
                                       "\t-\t29\t     412 a----- 0x0042 c:\\winos2\\progman.ini\n",
                      "", 0}},
        QuestionCase{"Os2NoUsers", {VEMO_SAMPLE, "-u", "0"},
                     {"", "vemo-replay: " VEMO_SAMPLE ": no process selected\n", 1}}),
    [](const testing::TestParamInfo<QuestionCase>& info) { return info.param.name; });

// Not snapshot images: said in those words, with the file's name.
TEST(NotAnImage, TextAndEmptyFiles) {
    // Holds both files; their full paths, as write() returns them, are what the messages must
    // repeat.
    fixture::ScratchDir dir;
    std::string notes = dir.write("notes.txt", {'t', 'o', ' ', 'd', 'o', '\n'});
    // No bytes at all: an empty file must be refused like any other non-image, not taken for a
    // snapshot without processes.
    std::string empty = dir.write("empty", {});
    // Status 2 sets an unusable image apart from status 1, a good image with no answer. The
    // parentheses around Outcome are needed because the macro would otherwise split its arguments
    // at the commas inside the braces.
    EXPECT_EQ(replay({notes}),
              (Outcome{"", "vemo-replay: " + notes + ": not a snapshot image\n", 2}));
    // With a FILE to look up as well, the image is still refused first: no header and no word
    // about /dev/null.
    EXPECT_EQ(replay({empty, "/dev/null"}),
              (Outcome{"", "vemo-replay: " + empty + ": not a snapshot image\n", 2}));
    // A lone "-" is not an unknown option but means standard input, which is the notes file here.
    // The message then says "standard input", as the program has no file name to give.
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {"-"}, notes),
              (Outcome{"", "vemo-replay: standard input: not a snapshot image\n", 2}));
}

// Reads a whole file byte for byte. A file that cannot be opened gives an empty vector and no
// error, so the caller has to notice that by other means.
std::vector<vemo::UCHAR> contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator takes raw bytes, where istream_iterator would skip white space and so
    // damage a binary image. An iterator does not convert to UCHAR, so the braces still pick the
    // constructor that takes a range.
    return std::vector<vemo::UCHAR>{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
}

// The test's working directory for a while.
class InDirectory {
public:
    // The working directory belongs to the whole process and is inherited by the programs the test
    // starts, which is how they come to see relative names in this directory.
    explicit InDirectory(const std::string& path) {
        // The old directory is saved before the move, and a failed getcwd stops the move from
        // being tried. On a throw the destructor does not run, so it never sees an unfilled
        // saved_.
        if (!getcwd(saved_, sizeof saved_) || chdir(path.c_str()) != 0)
            throw std::runtime_error("cannot change to " + path);
    }
    // Goes back on each way out of the scope, including the early return of a failed ASSERT.
    ~InDirectory() {
        // A destructor must not throw, and carrying on in the wrong directory would make later
        // relative paths mean something else, so the whole test program stops.
        if (chdir(saved_) != 0)
            std::abort();
    }

private:
    // The limit includes the closing null. For a longer path getcwd fails and the constructor
    // throws, so the path is never cut short.
    char saved_[4096];
};

// After "--", names that begin with "-" are files, for all three programs.
TEST(EndOfOptions, NamesThatBeginWithADash) {
    // Declared before the InDirectory object and so destroyed after it: the test has left this
    // directory by the time the ScratchDir ends.
    fixture::ScratchDir dir;
    // A copy of the real sample under a name that reads as option -x followed by "ample".
    dir.write("-xample", contentOf(VEMO_SAMPLE));
    // The move is needed because a full path would begin with "/" and not with "-". The object
    // needs its name: an unnamed temporary would switch back at the end of this line.
    InDirectory inside(dir.path());
    // Runs after the move, so the paths of the sample and of the program must still hold from
    // another directory, as absolute ones do.
    Outcome report = replay({VEMO_SAMPLE});
    // Without this check, two runs that failed in the same way would count as equal below.
    ASSERT_EQ(report.status, 0);
    // Equality with the sample's report also shows that the report does not mention the name of
    // the image file.
    EXPECT_EQ(replay({"--", "-xample"}), report);
    // The same name without "--" is refused at its first letter: the message names '-x', not the
    // whole word.
    EXPECT_EQ(replay({"-xample"}),
              (Outcome{"", "vemo-replay: unknown option '-x' (see vemo-replay --help)\n", 2}));
    // Only the first "--" ends the options. The second is a file name like "-x" after it, and both
    // come back as headings without holders.
    EXPECT_EQ(replay({"--", "-xample", "\\DEV\\CON", "--", "-x"}).out,
              OS2_FILE_HEADER +
                  "\\DEV\\CON\n"
                  "\t20\t       0 ------ 0x0042 \\dev\\con\n"
                  "\t\t2\t1\t-\tcmd\n"
                  "\t\t3\t2\t2\te\n"
                  "\t\t4\t2\t2\tzip\n"
                  "--\n"
                  "-x\n");
    // Here "-x" names the file to write, and being relative it lands in the scratch directory.
    Outcome capture = fixture::runProgram(VEMO_CAPTURE, {"--", "-x"}, "/dev/null");
    EXPECT_EQ(capture, (Outcome{"", "", 0}));
    // Shows that the capture did write a readable image under that name. Only the status is
    // compared, as the test does not fix what the image contains.
    EXPECT_EQ(replay({"--", "-x"}).status, 0);
}

}  // namespace
