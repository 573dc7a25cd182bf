// The report as a whole: the process table, the repair of handle lists, the
// separator and the listing behind it.
#include <gtest/gtest.h>

#include "run_report.h"
#include "snapshot_builder.h"

namespace {

using fixture::File;
using fixture::HandleList;
using fixture::Modules;
using fixture::Process;
using fixture::SnapshotBuilder;

const char HEADER[] = "PID\tPPID\t#OPEN\tPROCESS\n";
const char LISTING[] = "SFN\t  SIZE   ATTRIB PATH\n";

std::string reportOf(const SnapshotBuilder& snapshot, const Modules& modules = {}) {
    auto platform = snapshot.platform(modules);
    fixture::Outcome outcome = fixture::runReport(platform);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    return outcome.out;
}

TEST(ProcessTable, FullReport) {
    SnapshotBuilder s;
    s.addProcess({1, 0, 10, {3, 7}});
    s.addProcess({2, 1, 11, {3, 8}, -1, HandleList::Direct, 0, 2});
    s.addFile({"C:\\OS2\\PMSHELL.EXE", 9, 4096, 0x21, 0x20});
    s.addFile({"C:\\CONFIG.SYS", 3, 1536, 0x21, 0x42});
    s.addFile({"C:\\DATA\\LOG.TXT", 7, 12, 0, 0x12});
    s.addFile({"D:\\WORK\\NOTES.TXT", 8, 123456789, 0x20, 0x2041});
    s.addFile({"D:\\SWAPPER.DAT", 12, 2097152, 0x06, 0x0091});
    Modules modules{{10, {0, "C:\\OS2\\PMSHELL.EXE"}}, {11, {0, "D:\\APPS\\Edit.Exe"}}};
    EXPECT_EQ(reportOf(s, modules),
              std::string(HEADER) +
                  "1\t0\t#2\tpmshell\n"
                  "\t3\t    1536 a----r 0x0042 c:\\config.sys\n"
                  "\t7\t      12 ------ 0x0012 c:\\data\\log.txt\n"
                  "2\t1\t#2\tedit\n"
                  "\t8\t123456789 a----- 0x2041 d:\\work\\notes.txt\n"
                  "\n\n" +
                  LISTING + "12\t 2097152 ---sh- 0x0091 D:\\SWAPPER.DAT\n");
}

}  // namespace
