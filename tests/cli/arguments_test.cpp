// The programs' arguments and messages, run as a user runs them: complete
// standard output, standard error and exit status.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run_program.h"
#include "run_report.h"

namespace {

using fixture::Outcome;

Outcome run(const std::string& program, const std::vector<std::string>& args,
            int standardOutput = -1) {
    return fixture::runProgram(program, args, "/dev/null", standardOutput);
}

struct Invocation {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    Outcome expected;
};

void PrintTo(const Invocation& c, std::ostream* os) { *os << c.name; }

class Arguments : public testing::TestWithParam<Invocation> {};

TEST_P(Arguments, Outcome) { EXPECT_EQ(run(GetParam().program, GetParam().args), GetParam().expected); }

const std::string VEMO_USAGE_LINE = "usage: vemo [--help | --version]\n";

Outcome usage(const std::string& line) { return Outcome{"", line, 2}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, Arguments,
    testing::Values(
        Invocation{"VemoVersion", VEMO_PROGRAM, {"--version"}, {"vemo " VEMO_VERSION "\n", "", 0}},
        Invocation{"ReplayVersion", VEMO_REPLAY, {"--version"},
                   {"vemo-replay " VEMO_VERSION "\n", "", 0}},
        Invocation{"CaptureVersion", VEMO_CAPTURE, {"--version"},
                   {"vemo-capture " VEMO_VERSION "\n", "", 0}},
        Invocation{"VemoWord", VEMO_PROGRAM, {"anything"},
                   usage("vemo: unexpected argument anything; " + VEMO_USAGE_LINE)},
        Invocation{"VemoUnknownOption", VEMO_PROGRAM, {"--all"},
                   usage("vemo: unexpected argument --all; " + VEMO_USAGE_LINE)},
        Invocation{"VemoOptionWithMore", VEMO_PROGRAM, {"--help", "now"},
                   usage("vemo: unexpected argument now; " + VEMO_USAGE_LINE)},
        Invocation{"VemoTwoWords", VEMO_PROGRAM, {"a", "b"},
                   usage("vemo: unexpected argument a; " + VEMO_USAGE_LINE)},
        Invocation{"ReplayVersionWithMore", VEMO_REPLAY, {"--version", "x"},
                   usage("vemo-replay: expected one image file, or - for standard input "
                         "(see --help)\n")},
        Invocation{"CaptureUnknownOption", VEMO_CAPTURE, {"--verbose"},
                   usage("vemo-capture: unknown option --verbose (see --help)\n")}),
    [](const testing::TestParamInfo<Invocation>& info) { return info.param.name; });

TEST(Help, ShortUsageOnStandardOutput) {
    for (const std::string program : {"vemo", "vemo-replay", "vemo-capture"}) {
        std::string path = program == "vemo" ? VEMO_PROGRAM
                           : program == "vemo-replay" ? VEMO_REPLAY
                                                      : VEMO_CAPTURE;
        Outcome help = run(path, {"--help"});
        EXPECT_EQ(help.status, 0) << program;
        EXPECT_EQ(help.err, "") << program;
        EXPECT_EQ(help.out.rfind("usage: " + program + " ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("\nExit status: 0 "), std::string::npos) << help.out;
    }
}

// Standard output that refuses every byte: the reason is given.
TEST(Messages, StandardOutputThatCannotBeWritten) {
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const struct {
        std::string program;
        std::string name;
    } programs[] = {{VEMO_PROGRAM, "vemo"}, {VEMO_REPLAY, "vemo-replay"},
                    {VEMO_CAPTURE, "vemo-capture"}};
    for (const auto& p : programs) {
        for (const char* option : {"--version", "--help"}) {
            EXPECT_EQ(run(p.program, {option}, full),
                      (Outcome{"", p.name + ": cannot write to standard output: " +
                                       "No space left on device\n", 1}))
                << p.name << " " << option;
        }
    }
    EXPECT_EQ(run(VEMO_CAPTURE, {"-"}, full),
              (Outcome{"", "vemo-capture: cannot write to standard output: "
                           "No space left on device\n", 1}));
    close(full);
}

TEST(Messages, CaptureRefusesATerminal) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    EXPECT_EQ(run(VEMO_CAPTURE, {"-"}, terminal),
              usage("vemo-capture: standard output is a terminal; redirect it or name a file\n"));
    close(terminal);
    close(master);
}

TEST(Messages, CaptureToAFileThatCannotTakeIt) {
    EXPECT_EQ(run(VEMO_CAPTURE, {"/dev/full"}),
              (Outcome{"", "vemo-capture: cannot write /dev/full: No space left on device\n", 1}));
}

}  // namespace
