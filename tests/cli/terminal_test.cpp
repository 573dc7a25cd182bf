// An answer on a terminal, under a pseudo-terminal of the test's own:
// aligned columns; --raw, and any other output, keep the tabs byte for
// byte. The layout on small texts: levels, widths in characters, the last
// cell unpadded.
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "run_program.h"
#include "text_columns.h"

namespace {

const std::string LINUX_FIXTURE = VEMO_LINUX_FIXTURE ".lnximage";

// Runs program with args, its standard output a pseudo-terminal that passes
// bytes as they are; what it wrote there, or "!" and why.
std::string onTerminal(const std::string& program, const std::vector<std::string>& args) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return "! no pseudo-terminal";
    const char* name = ptsname(master);
    int terminal = name ? open(name, O_RDWR | O_NOCTTY) : -1;
    termios modes;
    if (terminal < 0 || tcgetattr(terminal, &modes) != 0)
        return "! cannot open the terminal";
    cfmakeraw(&modes);
    tcsetattr(terminal, TCSANOW, &modes);
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        if (dup2(null, 0) < 0 || dup2(terminal, 1) < 0 || dup2(null, 2) < 0)
            _exit(127);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(terminal);
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, std::size_t(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO once the child's end is closed
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    return text;
}

TEST(Terminal, AlignedColumns) {
    EXPECT_EQ(onTerminal(VEMO_REPLAY, {LINUX_FIXTURE, "-u", "ann"}),
              "PID    PPID   USER  #OPEN  PROCESS\n"
              "  FROM   FD  DESC  SIZE        TYPE  ACCESS  PATH\n"
              "70000  1      ann   #4     tool\n"
              "  -      3   3     5368709120  REG   r--c    /srv/Backups/Disk Image.iso\n"
              "  1      0   0     0           CHR   rw--    /dev/null\n"
              "  -      1   1     1234        REG   -wa-    /var/log/tab\\x09here.log\n"
              "70001  70000  ann   #6     edit.v2\n"
              "  -      2   2     77          REG   r---    /home/ann/new\\x0aline.txt\n"
              "  -      5   5     4096        DIR   r--c    /home/ann/back\\\\slash\n"
              "  -      6   6     3           REG   r---    /home/ann/caf\\xe9.txt\n"
              "  -      7   7     9           REG   r---    /home/ann/caf\xc3\xa9.txt\n"
              "  70000  1   1     1234        REG   -wa-    /var/log/tab\\x09here.log\n");
}

// --raw on a terminal, and a pipe, get the tab-separated report as it is.
TEST(Terminal, TabsWhereAsked) {
    std::ifstream in(VEMO_LINUX_FIXTURE ".report", std::ios::binary);
    const std::string report{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(onTerminal(VEMO_REPLAY, {"--raw", LINUX_FIXTURE}), report);
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {LINUX_FIXTURE}, "/dev/null"),
              (fixture::Outcome{report, "", 0}));
    // Pids alone stay one a line.
    EXPECT_EQ(onTerminal(VEMO_REPLAY, {"-t", LINUX_FIXTURE, "-u", "ann"}), "70000\n70001\n");
}

struct ColumnsCase {
    const char* name;
    std::string text;
    std::string aligned;
};

void PrintTo(const ColumnsCase& c, std::ostream* os) { *os << c.name; }

class Columns : public testing::TestWithParam<ColumnsCase> {};

TEST_P(Columns, Aligned) { EXPECT_EQ(vemo::alignColumns(GetParam().text), GetParam().aligned); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Columns,
    testing::Values(
        ColumnsCase{"Empty", "", ""},
        ColumnsCase{"OneCell", "a\n", "a\n"},
        // The last cell is never padded, nor counted in the widths.
        ColumnsCase{"LastCellUnpadded", "a\tbbbbbb\naaa\tb\n", "a    bbbbbb\naaa  b\n"},
        // Each level its own widths, two spaces a level.
        ColumnsCase{"Levels", "1\t22\tx\n\t333\t4\ty\n1\t2\tz\n",
                    "1  22  x\n  333  4  y\n1  2   z\n"},
        // A character of several bytes is one wide.
        ColumnsCase{"Utf8", "caf\xc3\xa9\tx\nab\ty\n", "caf\xc3\xa9  x\nab    y\n"},
        // Blank lines and a last line without its newline stay so.
        // Tables apart by a blank line have widths of their own.
        ColumnsCase{"TablesApart", "1\t22\tx\n\nlong-cell\t1\ty\n",
                    "1  22  x\n\nlong-cell  1  y\n"},
        ColumnsCase{"BlankLinesKept", "a\tb\n\n\nc\td", "a  b\n\n\nc  d"},
        ColumnsCase{"EmptyCells", "\t\t\n\t\tx\n", "    \n    x\n"}),
    [](const testing::TestParamInfo<ColumnsCase>& info) { return info.param.name; });

}  // namespace
