// The report of a Linux model: paths and names as the kernel gives them,
// escaped only where a byte would break a line or be misread; full-width
// numbers; lsfd's words.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "linux/gone_names.h"
#include "linux_lines.h"
#include "report.h"
#include "run_report.h"

namespace {

using vemo::LinuxKind;

// Builds small Linux models by hand and compares the whole report, or one escaped text or process
// name, with the exact expected characters. LinuxModel collects files and processes, and report
// runs writeReport into temporary files and returns the text with the status. A report has two
// parts: processes with the files first seen under them, below this heading, then the files not
// shown there, below SECOND_HEADER. The leading tab belongs to the file lines, which are indented
// under their process.
const std::string HEADER = "PID\tPPID\tUSER\t#OPEN\tPROCESS\n\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n";
// The line before it already ends in a newline, so these two make two empty lines between the
// parts.
const std::string SECOND_HEADER = "\n\nDESC\tSIZE\tTYPE\tACCESS\tPATH\n";

// Files are added first, since a process refers to them by the index that file returns.
struct LinuxModel {
    vemo::SnapshotModel model;
    LinuxModel() { model.convention = vemo::Convention::Linux; }

    std::uint32_t file(LinuxKind kind, std::uint32_t access, std::uint64_t size,
                       const std::string& path) {
        vemo::ModelFile f;
        // One more than the index: the first file has index 0 and is printed as DESC 1. Rows take
        // the index, the expected text the number.
        f.number = std::uint32_t(model.files.size()) + 1;
        f.kind = std::uint16_t(kind);
        f.access = std::uint16_t(access);
        f.size = size;
        f.path = model.addText(path);
        model.files.push_back(f);
        // Run after each file and each process, so a test needs no closing step before it asks for
        // a report.
        vemo::noteGoneNames(&model);
        return std::uint32_t(model.files.size()) - 1;
    }
    // program "" stands for a program the kernel would not show.
    void process(std::uint32_t pid, std::uint32_t ppid, const std::string& program,
                 const std::string& command, const std::vector<std::uint32_t>& rows,
                 bool readable = true) {
        vemo::ModelProcess p;
        p.pid = pid;
        p.ppid = ppid;
        p.handleCount = std::uint32_t(rows.size());
        // Left unset for an empty program, and the name shown is then the command in brackets.
        if (!program.empty())
            p.programPath = model.addText(program);
        p.command = model.addText(command);
        // The rows are stored even when this is false; the report must then print #? and
        // (unreadable) and not list them under the process.
        p.hasList = readable;
        // Taken before the rows are appended, as all processes share one handles vector. Lists of
        // 4, 3 and 2 rows start at 0, 4 and 7.
        p.listStart = std::uint32_t(model.handles.size());
        p.listLength = std::uint32_t(rows.size());
        model.handles.insert(model.handles.end(), rows.begin(), rows.end());
        model.processes.push_back(p);
        vemo::noteGoneNames(&model);
    }
};

// The temporary files vanish when closed, so their content is read first.
fixture::Outcome report(const vemo::SnapshotModel& model) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int status = vemo::writeReport(model, out, err, "vemo");
    fixture::Outcome outcome{fixture::contentOf(out), fixture::contentOf(err), status};
    std::fclose(out);
    std::fclose(err);
    return outcome;
}

struct EscapeCase {
    const char* name;
    // A std::string and not a C string, because a case may hold a NUL byte; such a case passes its
    // length.
    std::string bytes;
    std::string shown;
};

class Escapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, ReadBackToTheSameBytes) {
    std::string out;
    // A backslash is doubled too, so a name that really contains the four characters \x0a cannot
    // be taken for an escaped newline.
    vemo::appendEscaped(&out, GetParam().bytes.data(), GetParam().bytes.size());
    EXPECT_EQ(out, GetParam().shown);
}

// The refused sequences are well formed in their bits but not in UTF-8: c0 af is an overlong
// slash, ed a0 80 is the surrogate U+D800 and f4 90 80 80 is U+110000, one past the last code
// point. Each of their bytes is escaped by itself. U+009B is valid UTF-8 but a control character,
// and U+00A0 is the first one kept. The literal "a\xff" "b" is split because the b would otherwise
// be read as a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Escapes,
    testing::Values(
        EscapeCase{"CaseAndSlashesKept", "/srv/CaseDir/ReadMe.TXT", "/srv/CaseDir/ReadMe.TXT"},
        EscapeCase{"SpacesAndQuestionMarksKept", "/a b/?x", "/a b/?x"},
        EscapeCase{"Backslash", "back\\slash", "back\\\\slash"},
        EscapeCase{"NewlineTabAndOtherControls", std::string("a\nb\tc\rd\x01\x1f", 9),
                   "a\\x0ab\\x09c\\x0dd\\x01\\x1f"},
        EscapeCase{"NulByte", std::string("a\0b", 3), "a\\x00b"},
        EscapeCase{"Delete", "a\x7f", "a\\x7f"},
        EscapeCase{"ValidUtf8Kept", "/home/J\xc3\xa9r\xc3\xb4me/\xe2\x82\xac/\xf0\x9f\x98\x80",
                   "/home/J\xc3\xa9r\xc3\xb4me/\xe2\x82\xac/\xf0\x9f\x98\x80"},
        EscapeCase{"LoneHighByte", "a\xff" "b", "a\\xffb"},
        EscapeCase{"LoneContinuation", "\x80", "\\x80"},
        EscapeCase{"CutSequence", "x\xe2\x82", "x\\xe2\\x82"},
        EscapeCase{"Overlong", "\xc0\xaf", "\\xc0\\xaf"},
        EscapeCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        EscapeCase{"BeyondUnicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        EscapeCase{"C1Control", "\xc2\x9b" "31m", "\\xc2\\x9b31m"},
        EscapeCase{"FirstPrintableAboveC1", "\xc2\xa0", "\xc2\xa0"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

struct NameCase {
    const char* name;
    std::string program;
    std::string command;
    std::string shown;
};

class ProcessNames : public testing::TestWithParam<NameCase> {};

TEST_P(ProcessNames, AreTheProgramsBaseNameWhole) {
    LinuxModel m;
    // No rows are needed, as the name comes from the program path or the command alone.
    m.process(1, 0, GetParam().program, GetParam().command, {});
    std::string out;
    vemo::appendProcessName(&out, m.model, m.model.processes[0]);
    EXPECT_EQ(out, GetParam().shown);
}

// The program path wins when there is one: in Escaped the command is just "two", yet the whole
// base name is shown. Brackets mark a name taken from the command.
INSTANTIATE_TEST_SUITE_P(
    Programs, ProcessNames,
    testing::Values(NameCase{"DotsKept", "/usr/local/bin/my.tool.v2", "my.tool.v2", "my.tool.v2"},
                    NameCase{"CaseKept", "/opt/UPPER.EXE", "UPPER.EXE", "UPPER.EXE"},
                    NameCase{"DeletedMarkDropped", "/tmp/old.bin (deleted)", "old.bin", "old.bin"},
                    NameCase{"LeadingDotKept", "/home/u/.hidden", ".hidden", ".hidden"},
                    NameCase{"Escaped", "/tmp/two\nlines", "two", "two\\x0alines"},
                    NameCase{"UnreadableProgramShowsCommand", "", "kworker/0:1", "[kworker/0:1]"},
                    NameCase{"CommandEscaped", "", "a\tb", "[a\\x09b]"}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST(LinuxReport, ShowsEachFileUnderItsFirstHolderWithFullWidthNumbers) {
    LinuxModel m;
    // The size is 5 GiB and 3 bytes, more than 32 bits hold, so a cut number would show.
    std::uint32_t log = m.file(LinuxKind::Regular, vemo::ACCESS_WRITE | vemo::ACCESS_APPEND,
                               5368709120ull + 3, "/srv/Big.LOG");
    std::uint32_t tty = m.file(LinuxKind::CharDevice, vemo::ACCESS_READ | vemo::ACCESS_WRITE, 0,
                               "/dev/pts/0");
    std::uint32_t own = m.file(LinuxKind::Fifo, vemo::ACCESS_READ | vemo::ACCESS_CLOSE_ON_EXEC,
                               0, "pipe:[4242]");
    std::uint32_t odd = m.file(LinuxKind::Directory, vemo::ACCESS_READ, 4096, "/tmp/a\\b\nc");
    std::uint32_t unheld = m.file(LinuxKind::AnonInode, 0, 0, "anon_inode:[eventfd]");
    std::uint32_t program = m.file(LinuxKind::Regular, vemo::ACCESS_READ, 10, "/usr/bin/sleep");
    std::uint32_t mapped = m.file(LinuxKind::Regular, vemo::ACCESS_READ, 2097152,
                                  "/usr/lib/x86_64-linux-gnu/libc.so.6");
    // A mapped file has no open description, and NONE in place of a number is printed as mem.
    m.model.files[mapped].number = vemo::NONE;
    // The tty is listed twice, so it counts twice in #4 but gets one line. The next process holds
    // the tty and the log as well, and its count is 3, yet only its pipe is printed there.
    m.process(70000, 1, "/usr/bin/my.tool.v2", "my.tool.v2", {tty, log, tty, odd});
    m.process(4194303, 70000, "/usr/bin/sleep", "sleep", {tty, log, own});
    m.process(5, 1, "", "kthreadd", {unheld, program}, false);
    // A user's name, a user without one, a name escaped as paths are.
    m.model.users = {{1000, m.model.addText("ann")},
                     {4000000000u, {}},
                     {0, m.model.addText("ro\tot")}};
    // Users go with processes by position, and one without a name is shown by number. The file
    // /usr/bin/sleep, held only by the unreadable process, is missing from the second part because
    // it is the program of process 4194303.
    EXPECT_EQ(report(m.model),
              fixture::reported(HEADER +
                                "70000\t1\tann\t#4\tmy.tool.v2\n"
                                "\t2\t0\tCHR\trw--\t/dev/pts/0\n"
                                "\t1\t5368709123\tREG\t-wa-\t/srv/Big.LOG\n"
                                "\t4\t4096\tDIR\tr---\t/tmp/a\\\\b\\x0ac\n"
                                "4194303\t70000\t4000000000\t#3\tsleep\n"
                                "\t3\t0\tFIFO\tr--c\tpipe:[4242]\n"
                                "5\t1\tro\\x09ot\t#?\t[kthreadd]\n"
                                "\t(unreadable)\n" +
                                SECOND_HEADER + "5\t0\ta_inode\t----\tanon_inode:[eventfd]\n"
                                                "mem\t2097152\tREG\tr---\t"
                                                "/usr/lib/x86_64-linux-gnu/libc.so.6\n"));
}

TEST(LinuxReport, ComparesProgramPathsByteForByte) {
    LinuxModel m;
    std::uint32_t same = m.file(LinuxKind::Regular, vemo::ACCESS_READ, 1, "/opt/Tool");
    std::uint32_t otherCase = m.file(LinuxKind::Regular, vemo::ACCESS_READ, 1, "/opt/tool");
    // The second part leaves out a file that is a process's program. Only /opt/Tool matches
    // exactly, so /opt/tool must still appear; ignoring case would lose both. No users are set,
    // hence the ? in the expected line.
    m.process(1, 0, "/opt/Tool", "Tool", {same, otherCase}, false);
    EXPECT_EQ(report(m.model),
              fixture::reported(HEADER + "1\t0\t?\t#?\tTool\n\t(unreadable)\n" + SECOND_HEADER +
                                "2\t1\tREG\tr---\t/opt/tool\n"));
}

// The kernel's reason, whether the write fails at the last flush or, for a
// report larger than stdio's buffer, before it, leaving the flush nothing.
TEST(LinuxReport, AWriteErrorIsReportedWithItsReason) {
    // The names alone come to 26 bytes for one process and 13000 for 500.
    for (std::uint32_t processes : {1u, 500u}) {
        LinuxModel m;
        for (std::uint32_t pid = 1; pid <= processes; ++pid)
            m.process(pid, 0, "/usr/local/bin/a-program-with-a-long-name", "x", {});
        // This device opens normally but fails each write with ENOSPC, which gives the message its
        // last words.
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(vemo::writeReport(m.model, full, err, "vemo"), 1) << processes;
        EXPECT_EQ(fixture::contentOf(err),
                  "vemo: cannot write the report to standard output: No space left on device\n")
            << processes;
        std::fclose(full);
        std::fclose(err);
    }
}

}  // namespace
