// --json, read back with a JSON parser: whole documents for the shipped
// OS/2 sample, a FILE question and --pid on the committed Linux fixture.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_program.h"
#include "run_report.h"

namespace {

using nlohmann::json;

const std::string LINUX_FIXTURE = VEMO_LINUX_FIXTURE ".lnximage";

// The document vemo-replay writes for args; fails the test on anything
// but one document and status 0.
json document(const std::vector<std::string>& args, int status = 0) {
    fixture::Outcome outcome = fixture::runProgram(VEMO_REPLAY, args, "/dev/null");
    EXPECT_EQ(outcome.status, status) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out.back(), '\n');
    return json::parse(outcome.out);
}

// Every string as the text report escapes it: an OS/2 path's backslashes
// are doubled before JSON doubles them again.
TEST(Json, SampleReport) {
    EXPECT_EQ(document({"--json", VEMO_SAMPLE}), json::parse(R"J({
  "system": "os2",
  "processes": [
    {"pid": 1, "ppid": 0, "user": null, "uid": null, "name": "pmshell", "command": "pmshell",
     "program": "C:\\\\OS2\\\\PMSHELL.EXE", "handle_count": 2, "readable": true,
     "files": [
       {"description": 21, "descriptors": null, "size": 48213, "kind": "a-----",
        "access": "0x0022", "path": "C:\\\\OS2\\\\OS2.INI", "inherited": false, "from": null},
       {"description": 22, "descriptors": null, "size": 31744, "kind": "a---h-",
        "access": "0x0022", "path": "C:\\\\OS2\\\\OS2SYS.INI", "inherited": false, "from": null}]},
    {"pid": 2, "ppid": 1, "user": null, "uid": null, "name": "cmd", "command": "cmd",
     "program": "C:\\\\OS2\\\\CMD.EXE", "handle_count": 4, "readable": true,
     "files": [
       {"description": 20, "descriptors": null, "size": 0, "kind": "------",
        "access": "0x0042", "path": "\\\\DEV\\\\CON", "inherited": false, "from": null},
       {"description": 23, "descriptors": null, "size": 2210, "kind": "a-----",
        "access": "0x0021", "path": "C:\\\\HOME\\\\SESSION.LOG", "inherited": false, "from": null}]},
    {"pid": 3, "ppid": 2, "user": null, "uid": null, "name": "e", "command": "e",
     "program": "C:\\\\OS2\\\\E.EXE", "handle_count": 5, "readable": true,
     "files": [
       {"description": 20, "descriptors": null, "size": 0, "kind": "------",
        "access": "0x0042", "path": "\\\\DEV\\\\CON", "inherited": true, "from": 2},
       {"description": 23, "descriptors": null, "size": 2210, "kind": "a-----",
        "access": "0x0021", "path": "C:\\\\HOME\\\\SESSION.LOG", "inherited": true, "from": 2},
       {"description": 24, "descriptors": null, "size": 731, "kind": "a-----",
        "access": "0x0022", "path": "C:\\\\HOME\\\\TODO.TXT", "inherited": false, "from": null}]},
    {"pid": 4, "ppid": 2, "user": null, "uid": null, "name": "zip", "command": "zip",
     "program": "C:\\\\TOOLS\\\\ZIP.EXE", "handle_count": 6, "readable": true,
     "files": [
       {"description": 20, "descriptors": null, "size": 0, "kind": "------",
        "access": "0x0042", "path": "\\\\DEV\\\\CON", "inherited": true, "from": 2},
       {"description": 23, "descriptors": null, "size": 2210, "kind": "a-----",
        "access": "0x0021", "path": "C:\\\\HOME\\\\SESSION.LOG", "inherited": true, "from": 2},
       {"description": 25, "descriptors": null, "size": 1048576, "kind": "a-----",
        "access": "0x0021", "path": "C:\\\\HOME\\\\BACKUP.ZIP", "inherited": false, "from": null}]},
    {"pid": 5, "ppid": 1, "user": null, "uid": null, "name": "ledger", "command": "ledger",
     "program": "D:\\\\APPS\\\\LEDGER\\\\LEDGER.EXE", "handle_count": 2, "readable": true,
     "files": [
       {"description": 27, "descriptors": null, "size": 65536, "kind": "a-----",
        "access": "0x0022", "path": "D:\\\\APPS\\\\LEDGER\\\\1999.LDG", "inherited": false, "from": null},
       {"description": 28, "descriptors": null, "size": 1024, "kind": "a-----",
        "access": "0x00a0", "path": "D:\\\\APPS\\\\LEDGER\\\\LEDGER.INI", "inherited": false, "from": null}]},
    {"pid": 6, "ppid": 1, "user": null, "uid": null, "name": "winos2", "command": "winos2",
     "program": null, "handle_count": 1, "readable": true,
     "files": [
       {"description": 29, "descriptors": null, "size": 412, "kind": "a-----",
        "access": "0x0042", "path": "C:\\\\WINOS2\\\\PROGMAN.INI", "inherited": false, "from": null}]}
  ],
  "unlisted": [
    {"description": 6, "size": 301056, "kind": "a----r", "access": "0x0040", "path": "C:\\\\OS2\\\\DLL\\\\PMWIN.DLL"},
    {"description": 7, "size": 478720, "kind": "a----r", "access": "0x0040", "path": "C:\\\\OS2\\\\DLL\\\\PMGPI.DLL"},
    {"description": 8, "size": 151552, "kind": "a----r", "access": "0x0040", "path": "C:\\\\OS2\\\\DLL\\\\PMSHAPI.DLL"},
    {"description": 9, "size": 98304, "kind": "a----r", "access": "0x0040", "path": "D:\\\\APPS\\\\LEDGER\\\\LEDGCALC.DLL"},
    {"description": 30, "size": 20971520, "kind": "---sh-", "access": "0x0092", "path": "C:\\\\SWAPPER.DAT"},
    {"description": 31, "size": 4297, "kind": "a-----", "access": "0x0040", "path": "C:\\\\CONFIG.SYS"}
  ]
})J"));
}

// Each FILE with its descriptions and their holders as the text shows
// them; the processes with only the asked files they hold.
TEST(Json, LinuxFileQuestion) {
    EXPECT_EQ(document({LINUX_FIXTURE, "--json", "/var/log/tab\there.log", "/srv/nothing"}),
              json::parse(R"J({
  "system": "linux",
  "processes": [
    {"pid": 70000, "ppid": 1, "user": "ann", "uid": 1000, "name": "tool", "command": "tool",
     "program": "/opt/Tool/bin/tool (deleted)", "handle_count": 4, "readable": true,
     "files": [
       {"description": 1, "descriptors": [1], "size": 1234, "kind": "REG", "access": "-wa-",
        "path": "/var/log/tab\\x09here.log", "inherited": false, "from": null}]},
    {"pid": 70001, "ppid": 70000, "user": "ann", "uid": 1000, "name": "edit.v2", "command": "edit.v2",
     "program": "/home/ann/My Programs/edit.v2", "handle_count": 6, "readable": true,
     "files": [
       {"description": 1, "descriptors": [1], "size": 1234, "kind": "REG", "access": "-wa-",
        "path": "/var/log/tab\\x09here.log", "inherited": true, "from": 70000}]}
  ],
  "unlisted": [],
  "questions": [
    {"file": "/var/log/tab\\x09here.log",
     "descriptions": [
       {"description": 1, "size": 1234, "kind": "REG", "access": "-wa-",
        "path": "/var/log/tab\\x09here.log",
        "holders": [
          {"pid": 70000, "descriptors": [1], "inherited": false, "from": null},
          {"pid": 70001, "descriptors": [1], "inherited": true, "from": 70000}]}]},
    {"file": "/srv/nothing", "descriptions": []}
  ]
})J"));
    // Nothing holds it: the same document shape, status 1.
    EXPECT_EQ(document({"--json", LINUX_FIXTURE, "/srv/nothing"}, 1),
              json::parse(R"J({"system": "linux", "processes": [], "unlisted": [],
                              "questions": [{"file": "/srv/nothing", "descriptions": []}]})J"));
}

TEST(Json, LinuxPids) {
    EXPECT_EQ(document({"--json", "--pid", "70001", "--pid", "5000", LINUX_FIXTURE}),
              json::parse(R"J({
  "system": "linux",
  "processes": [
    {"pid": 70001, "ppid": 70000, "user": "ann", "uid": 1000, "name": "edit.v2", "command": "edit.v2",
     "program": "/home/ann/My Programs/edit.v2", "handle_count": 6, "readable": true,
     "files": [
       {"description": 2, "descriptors": [2], "size": 77, "kind": "REG", "access": "r---",
        "path": "/home/ann/new\\x0aline.txt", "inherited": false, "from": null},
       {"description": 5, "descriptors": [5], "size": 4096, "kind": "DIR", "access": "r--c",
        "path": "/home/ann/back\\\\slash", "inherited": false, "from": null},
       {"description": 6, "descriptors": [6], "size": 3, "kind": "REG", "access": "r---",
        "path": "/home/ann/caf\\xe9.txt", "inherited": false, "from": null},
       {"description": 7, "descriptors": [7], "size": 9, "kind": "REG", "access": "r---",
        "path": "/home/ann/café.txt", "inherited": false, "from": null},
       {"description": 1, "descriptors": [1], "size": 1234, "kind": "REG", "access": "-wa-",
        "path": "/var/log/tab\\x09here.log", "inherited": true, "from": 70000}]},
    {"pid": 5000, "ppid": 1, "user": "root", "uid": 0, "name": "sshd", "command": "sshd",
     "program": "/usr/sbin/sshd", "handle_count": null, "readable": false, "files": []}
  ],
  "unlisted": []
})J"));
}

// The whole report: every process with all it holds, its own files being
// those the text lists it with; the second table.
TEST(Json, LinuxReportAgreesWithTheText) {
    json d = document({"--json", LINUX_FIXTURE});
    ASSERT_EQ(d["processes"].size(), 6u);
    const json& systemd = d["processes"][0];
    EXPECT_EQ(systemd["files"], json::parse(R"J([
       {"description": 0, "descriptors": [0, 1], "size": 0, "kind": "CHR", "access": "rw--",
        "path": "/dev/null", "inherited": false, "from": null},
       {"description": 4, "descriptors": [4], "size": 0, "kind": "UNIX", "access": "rw-c",
        "path": "socket:[40213]", "inherited": false, "from": null}])J"));
    std::string shown;
    for (const json& p : d["processes"]) {
        shown += std::to_string(p["pid"].get<unsigned>()) + " " + p["name"].get<std::string>() + ":";
        for (const json& f : p["files"])
            if (!f["inherited"].get<bool>())
                shown += " " + std::to_string(f["description"].get<unsigned>());
        shown += "\n";
    }
    EXPECT_EQ(shown,
              "1 systemd: 0 4\n"
              "70000 tool: 3 1\n"
              "70001 edit.v2: 2 5 6 7\n"
              "4242 [kworker/0:1]:\n"
              "5000 sshd:\n"
              "6000 tail: 8\n");
    std::string unlisted;
    for (const json& f : d["unlisted"])
        unlisted += std::to_string(f["description"].get<unsigned>()) + " " +
                    f["path"].get<std::string>() + "\n";
    EXPECT_EQ(unlisted,
              "10 pipe:[777]\n"
              "11 anon_inode:[eventfd]\n"
              "12 /tmp/del\\x7fete\n"
              "13 /mnt/gone/stale\n");
    EXPECT_FALSE(d.contains("questions"));
    // USER as the text shows it, the number as text where the user had no
    // name; the uid beside it.
    std::string users;
    for (const json& p : d["processes"])
        users += p["user"].get<std::string>() + " " + std::to_string(p["uid"].get<unsigned>()) + "\n";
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
    json d = document({"--json", "--pid", "1", VEMO_LINUX_FIXTURE "-without-users.lnximage"});
    ASSERT_EQ(d["processes"].size(), 1u);
    EXPECT_TRUE(d["processes"][0]["user"].is_null());
    EXPECT_TRUE(d["processes"][0]["uid"].is_null());
}

}  // namespace
