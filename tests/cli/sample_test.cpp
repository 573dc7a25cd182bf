// The sample that ships in examples/: made by its generator, and its report.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "desktop_sample.h"
#include "run_program.h"
#include "run_report.h"

namespace {

// Compares the shipped sample byte for byte with what the generator builds in memory, then runs
// vemo-replay on that file and compares the full report. When the generator changes, the first
// test fails and names the command that writes the file anew; the expected text of the second may
// then need changing too.
TEST(DesktopSample, TheShippedImageIsTheGeneratorsOutput) {
    std::ifstream in(VEMO_SAMPLE, std::ios::binary);
    // Stops here if the file cannot be opened; otherwise an empty vector would be compared and the
    // advice below would mislead.
    ASSERT_TRUE(in) << VEMO_SAMPLE;
    std::vector<vemo::UCHAR> shipped{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    EXPECT_TRUE(shipped == fixture::desktopSampleImage())
        << "run make_desktop_sample examples/desktop.qsimage";
}

// A file appears only under the first process that holds it: \dev\con is printed for cmd and not
// again for e or zip, though their #OPEN still counts it. The second table holds the files that no
// process accounted for.
TEST(DesktopSample, Report) {
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {VEMO_SAMPLE}, "/dev/null"),
              fixture::reported(
                  "PID\tPPID\t#OPEN\tPROCESS\n"
                  "1\t0\t#2\tpmshell\n"
                  "\t21\t   48213 a----- 0x0022 c:\\os2\\os2.ini\n"
                  "\t22\t   31744 a---h- 0x0022 c:\\os2\\os2sys.ini\n"
                  "2\t1\t#4\tcmd\n"
                  "\t20\t       0 ------ 0x0042 \\dev\\con\n"
                  "\t23\t    2210 a----- 0x0021 c:\\home\\session.log\n"
                  "3\t2\t#5\te\n"
                  "\t24\t     731 a----- 0x0022 c:\\home\\todo.txt\n"
                  "4\t2\t#6\tzip\n"
                  "\t25\t 1048576 a----- 0x0021 c:\\home\\backup.zip\n"
                  "5\t1\t#2\tledger\n"
                  "\t27\t   65536 a----- 0x0022 d:\\apps\\ledger\\1999.ldg\n"
                  "\t28\t    1024 a----- 0x00a0 d:\\apps\\ledger\\ledger.ini\n"
                  "6\t1\t#1\twinos2\n"
                  "\t29\t     412 a----- 0x0042 c:\\winos2\\progman.ini\n"
                  "\n"
                  "\n"
                  "SFN\t  SIZE   ATTRIB PATH\n"
                  "6\t  301056 a----r 0x0040 C:\\OS2\\DLL\\PMWIN.DLL\n"
                  "7\t  478720 a----r 0x0040 C:\\OS2\\DLL\\PMGPI.DLL\n"
                  "8\t  151552 a----r 0x0040 C:\\OS2\\DLL\\PMSHAPI.DLL\n"
                  "9\t   98304 a----r 0x0040 D:\\APPS\\LEDGER\\LEDGCALC.DLL\n"
                  "30\t20971520 ---sh- 0x0092 C:\\SWAPPER.DAT\n"
                  "31\t    4297 a----- 0x0040 C:\\CONFIG.SYS\n"));
}

}  // namespace
