// --json, read back with a JSON parser: whole documents for the shipped
// OS/2 sample, a FILE question and --pid on the committed Linux fixture.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_program.h"
#include "run_report.h"

namespace {

using nlohmann::json;

// Runs vemo-replay as a separate process and checks what it prints, parsed into JSON values, so
// layout and the order of an object's keys do not count while the order of an array does. Runs
// that should succeed go through document, which also checks status, messages and the final
// newline; the one refused run calls fixture::runProgram itself, as it has nothing to parse. Short
// answers are compared whole with a literal document, the long Linux report through small text
// tables built from its fields. The tests share only this constant, so they can run in any order.
const std::string LINUX_FIXTURE = VEMO_LINUX_FIXTURE ".lnximage";

// The document vemo-replay writes for args; fails the test on anything
// but one document and status 0.
json document(const std::vector<std::string>& args, int status = 0) {
    // The checks that follow are EXPECT and not ASSERT, because a failed ASSERT returns without a
    // value and this function must return a json. A failed check is recorded and the function goes
    // on to the parse.
    fixture::Outcome outcome = fixture::runProgram(VEMO_REPLAY, args, "/dev/null");
    // The program's own message goes into the failure text, as a wrong status alone would not say
    // what went wrong.
    EXPECT_EQ(outcome.status, status) << outcome.err;
    // A run that writes its document must print nothing else, so even a warning beside a good
    // document fails here.
    EXPECT_EQ(outcome.err, "");
    // The parser skips white space after the document and would not notice a missing final
    // newline, so it is checked by itself.
    EXPECT_EQ(outcome.out.back(), '\n');
    // Malformed text, or a second document after the first, makes parse throw, which GoogleTest
    // reports as a failure of the calling test.
    return json::parse(outcome.out);
}

// Every string as it is, in JSON's own escapes: an OS/2 path's backslash
// is one backslash.
TEST(Json, SampleReport) {
    EXPECT_EQ(document({"--json", VEMO_SAMPLE}), json::parse(R"J({
  "system": "os2",
  "processes": [
    {
      "pid": 1,
      "ppid": 0,
      "user": null,
      "uid": null,
      "open": 2,
      "process": "pmshell",
      "command": "pmshell",
      "program": "C:\\OS2\\PMSHELL.EXE",
      "readable": true,
      "files": [
        {"from": null, "fd": null, "desc": 21, "size": 48213, "type": "a-----", "access": "0x0022", "path": "C:\\OS2\\OS2.INI", "dev": null, "inode": null, "pos": null, "inherited": false},
        {"from": null, "fd": null, "desc": 22, "size": 31744, "type": "a---h-", "access": "0x0022", "path": "C:\\OS2\\OS2SYS.INI", "dev": null, "inode": null, "pos": null, "inherited": false}]
    },
    {
      "pid": 2,
      "ppid": 1,
      "user": null,
      "uid": null,
      "open": 4,
      "process": "cmd",
      "command": "cmd",
      "program": "C:\\OS2\\CMD.EXE",
      "readable": true,
      "files": [
        {"from": null, "fd": null, "desc": 20, "size": 0, "type": "------", "access": "0x0042", "path": "\\DEV\\CON", "dev": null, "inode": null, "pos": null, "inherited": false},
        {"from": null, "fd": null, "desc": 23, "size": 2210, "type": "a-----", "access": "0x0021", "path": "C:\\HOME\\SESSION.LOG", "dev": null, "inode": null, "pos": null, "inherited": false}]
    },
    {
      "pid": 3,
      "ppid": 2,
      "user": null,
      "uid": null,
      "open": 5,
      "process": "e",
      "command": "e",
      "program": "C:\\OS2\\E.EXE",
      "readable": true,
      "files": [
        {"from": 2, "fd": null, "desc": 20, "size": 0, "type": "------", "access": "0x0042", "path": "\\DEV\\CON", "dev": null, "inode": null, "pos": null, "inherited": true},
        {"from": 2, "fd": null, "desc": 23, "size": 2210, "type": "a-----", "access": "0x0021", "path": "C:\\HOME\\SESSION.LOG", "dev": null, "inode": null, "pos": null, "inherited": true},
        {"from": null, "fd": null, "desc": 24, "size": 731, "type": "a-----", "access": "0x0022", "path": "C:\\HOME\\TODO.TXT", "dev": null, "inode": null, "pos": null, "inherited": false}]
    },
    {
      "pid": 4,
      "ppid": 2,
      "user": null,
      "uid": null,
      "open": 6,
      "process": "zip",
      "command": "zip",
      "program": "C:\\TOOLS\\ZIP.EXE",
      "readable": true,
      "files": [
        {"from": 2, "fd": null, "desc": 20, "size": 0, "type": "------", "access": "0x0042", "path": "\\DEV\\CON", "dev": null, "inode": null, "pos": null, "inherited": true},
        {"from": 2, "fd": null, "desc": 23, "size": 2210, "type": "a-----", "access": "0x0021", "path": "C:\\HOME\\SESSION.LOG", "dev": null, "inode": null, "pos": null, "inherited": true},
        {"from": null, "fd": null, "desc": 25, "size": 1048576, "type": "a-----", "access": "0x0021", "path": "C:\\HOME\\BACKUP.ZIP", "dev": null, "inode": null, "pos": null, "inherited": false}]
    },
    {
      "pid": 5,
      "ppid": 1,
      "user": null,
      "uid": null,
      "open": 2,
      "process": "ledger",
      "command": "ledger",
      "program": "D:\\APPS\\LEDGER\\LEDGER.EXE",
      "readable": true,
      "files": [
        {"from": null, "fd": null, "desc": 27, "size": 65536, "type": "a-----", "access": "0x0022", "path": "D:\\APPS\\LEDGER\\1999.LDG", "dev": null, "inode": null, "pos": null, "inherited": false},
        {"from": null, "fd": null, "desc": 28, "size": 1024, "type": "a-----", "access": "0x00a0", "path": "D:\\APPS\\LEDGER\\LEDGER.INI", "dev": null, "inode": null, "pos": null, "inherited": false}]
    },
    {
      "pid": 6,
      "ppid": 1,
      "user": null,
      "uid": null,
      "open": 1,
      "process": "winos2",
      "command": "winos2",
      "program": null,
      "readable": true,
      "files": [
        {"from": null, "fd": null, "desc": 29, "size": 412, "type": "a-----", "access": "0x0042", "path": "C:\\WINOS2\\PROGMAN.INI", "dev": null, "inode": null, "pos": null, "inherited": false}]
    }],
  "unlisted": [
    {"desc": 6, "size": 301056, "type": "a----r", "access": "0x0040", "path": "C:\\OS2\\DLL\\PMWIN.DLL", "dev": null, "inode": null, "pos": null},
    {"desc": 7, "size": 478720, "type": "a----r", "access": "0x0040", "path": "C:\\OS2\\DLL\\PMGPI.DLL", "dev": null, "inode": null, "pos": null},
    {"desc": 8, "size": 151552, "type": "a----r", "access": "0x0040", "path": "C:\\OS2\\DLL\\PMSHAPI.DLL", "dev": null, "inode": null, "pos": null},
    {"desc": 9, "size": 98304, "type": "a----r", "access": "0x0040", "path": "D:\\APPS\\LEDGER\\LEDGCALC.DLL", "dev": null, "inode": null, "pos": null},
    {"desc": 30, "size": 20971520, "type": "---sh-", "access": "0x0092", "path": "C:\\SWAPPER.DAT", "dev": null, "inode": null, "pos": null},
    {"desc": 31, "size": 4297, "type": "a-----", "access": "0x0040", "path": "C:\\CONFIG.SYS", "dev": null, "inode": null, "pos": null}]
})J"));
}

// Each FILE with its descriptions and their holders as the text shows
// them; the processes with only the asked files they hold. A tab is JSON's
// own escape.
TEST(Json, LinuxFileQuestion) {
    // The argument holds a real tab byte, while the raw string holds \t for the JSON parser to
    // turn into the same byte. The delimiter J is needed because the program path ends in
    // (deleted)", which would close a plain raw string. A FILE that nothing holds gets an empty
    // "descriptions" and the status stays 0, as the other FILE has holders. "open" still counts
    // everything: process 70000 has 4, though one file is listed.
    EXPECT_EQ(document({LINUX_FIXTURE, "--json", "/var/log/tab\there.log", "/srv/nothing"}),
              json::parse(R"J({
  "system": "linux",
  "processes": [
    {
      "pid": 70000,
      "ppid": 1,
      "user": "ann",
      "uid": 1000,
      "open": 4,
      "process": "tool",
      "command": "tool",
      "program": "/opt/Tool/bin/tool (deleted)",
      "readable": true,
      "files": [
        {"from": null, "fd": [1], "desc": 1, "size": 1234, "type": "REG", "access": "-wa-", "path": "/var/log/tab\there.log", "dev": "8:3", "inode": 1234567, "pos": null, "inherited": false}]
    },
    {
      "pid": 70001,
      "ppid": 70000,
      "user": "ann",
      "uid": 1000,
      "open": 6,
      "process": "edit.v2",
      "command": "edit.v2",
      "program": "/home/ann/My Programs/edit.v2",
      "readable": true,
      "files": [
        {"from": 70000, "fd": [1], "desc": 1, "size": 1234, "type": "REG", "access": "-wa-", "path": "/var/log/tab\there.log", "dev": "8:3", "inode": 1234567, "pos": null, "inherited": true}]
    }],
  "unlisted": [],
  "questions": [
    {
      "file": "/var/log/tab\there.log",
      "descriptions": [
        {
          "desc": 1,
          "size": 1234,
          "type": "REG",
          "access": "-wa-",
          "path": "/var/log/tab\there.log",
          "dev": "8:3",
          "inode": 1234567,
          "pos": null,
          "holders": [
            {"pid": 70000, "ppid": 1, "from": null, "fd": [1], "process": "tool", "inherited": false},
            {"pid": 70001, "ppid": 70000, "from": 70000, "fd": [1], "process": "edit.v2", "inherited": true}]
        }]
    },
    {"file": "/srv/nothing", "descriptions": []}]
})J"));
    // Nothing holds it: no document, one line that says so, status 1.
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {"--json", LINUX_FIXTURE, "/srv/nothing"},
                                  "/dev/null"),
              (fixture::Outcome{"", "vemo-replay: " + LINUX_FIXTURE + ": nothing holds /srv/nothing\n",
                                1}));
}

// Processes picked by number come with all their files, inherited ones too, and without a
// "questions" key. The two numbers are given in the order the whole report has them, so this does
// not show which of the two orders the program follows. "unlisted" is empty here although the
// whole report of the same image has four entries.
TEST(Json, LinuxPids) {
    EXPECT_EQ(document({"--json", "--pid", "70001", "--pid", "5000", LINUX_FIXTURE}),
              json::parse(R"J({
  "system": "linux",
  "processes": [
    {
      "pid": 70001,
      "ppid": 70000,
      "user": "ann",
      "uid": 1000,
      "open": 6,
      "process": "edit.v2",
      "command": "edit.v2",
      "program": "/home/ann/My Programs/edit.v2",
      "readable": true,
      "files": [
        {"from": null, "fd": [2], "desc": 2, "size": 77, "type": "REG", "access": "r---", "path": "/home/ann/new\nline.txt", "dev": "8:3", "inode": 77, "pos": null, "inherited": false},
        {"from": null, "fd": [5], "desc": 5, "size": 4096, "type": "DIR", "access": "r--c", "path": "/home/ann/back\\slash", "dev": "8:3", "inode": 4096, "pos": null, "inherited": false},
        {"from": null, "fd": [6], "desc": 6, "size": 3, "type": "REG", "access": "r---", "path": "/home/ann/caf\ufffd.txt", "path_hex": "2f686f6d652f616e6e2f636166e92e747874", "dev": "8:3", "inode": 6, "pos": null, "inherited": false},
        {"from": null, "fd": [7], "desc": 7, "size": 9, "type": "REG", "access": "r---", "path": "/home/ann/café.txt", "dev": "8:3", "inode": 7, "pos": null, "inherited": false},
        {"from": 70000, "fd": [1], "desc": 1, "size": 1234, "type": "REG", "access": "-wa-", "path": "/var/log/tab\there.log", "dev": "8:3", "inode": 1234567, "pos": null, "inherited": true}]
    },
    {"pid": 5000, "ppid": 1, "user": "root", "uid": 0, "open": null, "process": "sshd", "command": "sshd", "program": "/usr/sbin/sshd", "readable": false, "files": []}],
  "unlisted": []
})J"));
}

// The whole report: every process with all it holds, its own files being
// those the text lists it with; the second table.
TEST(Json, LinuxReportAgreesWithTheText) {
    // With neither a FILE nor --pid the document covers the whole image.
    json d = document({"--json", LINUX_FIXTURE});
    // ASSERT, as the next line takes element 0. A missing "processes" key would read as null,
    // whose size is 0, and so stop the test here too.
    ASSERT_EQ(d["processes"].size(), 6u);
    // A reference into d, valid as long as d is neither changed nor gone.
    const json& systemd = d["processes"][0];
    // One description open under two numbers is one entry with "fd" [0, 1], not two entries.
    EXPECT_EQ(systemd["files"], json::parse(R"J([
       {"from": null, "fd": [0, 1], "desc": 0, "size": 0, "type": "CHR", "access": "rw--",
        "path": "/dev/null", "dev": "0:5", "inode": 4, "pos": null, "inherited": false},
       {"from": null, "fd": [4], "desc": 4, "size": 0, "type": "UNIX", "access": "rw-c",
        "path": "socket:[40213]", "dev": "0:8", "inode": 40213, "pos": null, "inherited": false}])J"));
    // One line for each process: its number, its name and the descriptions it did not inherit.
    // Process 70001 gives "70001 edit.v2: 2 5 6 7"; its description 1 came from 70000 and is left
    // out. Comparing one string shows the whole table when a line differs.
    std::string shown;
    for (const json& p : d["processes"]) {
        // get throws when the value is null or of another kind, so a process without a number or a
        // name fails the test.
        shown += std::to_string(p["pid"].get<unsigned>()) + " " + p["process"].get<std::string>() + ":";
        for (const json& f : p["files"])
            if (!f["inherited"].get<bool>())
                shown += " " + std::to_string(f["desc"].get<unsigned>());
        // Outside the inner loop, so a process with no files still gets its line, ending at the
        // colon.
        shown += "\n";
    }
    // The descriptions stay in the document's order, which is not by number: tool has 3 before 1.
    // The kernel thread 4242 and the unreadable 5000 look alike here; "readable" and "open",
    // checked for 5000 in LinuxPids, tell that one apart.
    EXPECT_EQ(shown,
              "1 systemd: 0 4\n"
              "70000 tool: 3 1\n"
              "70001 edit.v2: 2 5 6 7\n"
              "4242 [kworker/0:1]:\n"
              "5000 sshd:\n"
              "6000 tail: 8\n");
    // The descriptions that stand under no process, 10 to 13, in the document's order.
    std::string unlisted;
    for (const json& f : d["unlisted"])
        unlisted += std::to_string(f["desc"].get<unsigned>()) + " " +
                    f["path"].get<std::string>() + "\n";
    // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
    // the e of "ete" is one.
    EXPECT_EQ(unlisted,
              "10 pipe:[777]\n"
              "11 anon_inode:[eventfd]\n"
              "12 /tmp/del\x7f"
              "ete\n"
              "13 /mnt/gone/stale\n");
    // The key is absent, not an empty array, when no FILE was asked about. contains looks without
    // adding the key, as d["questions"] would.
    EXPECT_FALSE(d.contains("questions"));
    // USER as the text shows it, the number as text where the user had no
    // name; the uid beside it.
    std::string users;
    // unsigned and not int, as the uid 4000000000 is above 2147483647, the largest int, but below
    // 4294967295.
    for (const json& p : d["processes"])
        users += p["user"].get<std::string>() + " " + std::to_string(p["uid"].get<unsigned>()) + "\n";
    // The rows follow the process order above, so the last one is tail, process 6000: its "user"
    // is the text "4000000000" and its "uid" the number.
    EXPECT_EQ(users,
              "root 0\n"
              "ann 1000\n"
              "ann 1000\n"
              "root 0\n"
              "root 0\n"
              "4000000000 4000000000\n");
}

// An image from before users were kept: null for both.
TEST(Json, ImageWithoutUsers) {
    // The name is built from the macro, since LINUX_FIXTURE already ends in .lnximage.
    json d = document({"--json", "--pid", "1", VEMO_LINUX_FIXTURE "-without-users.lnximage"});
    // Exactly the process asked for, and a guard for the element 0 taken next.
    ASSERT_EQ(d["processes"].size(), 1u);
    EXPECT_TRUE(d["processes"][0]["user"].is_null());
    // null and not 0, because 0 is a real uid: root's in the report above.
    EXPECT_TRUE(d["processes"][0]["uid"].is_null());
}

}  // namespace
