// The programs' arguments and messages, run as a user runs them: complete
// standard output, standard error and exit status.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>

#include "run_program.h"
#include "run_report.h"
#include "scratch_dir.h"

namespace {

using fixture::Outcome;

// Runs one program to its end and returns what it printed and its status. With the default of -1
// the printed text comes back in the Outcome; the tests that pass a descriptor of their own expect
// an empty text there, since the output goes to that descriptor.
Outcome run(const std::string& program, const std::vector<std::string>& args,
            int standardOutput = -1) {
    return fixture::runProgram(program, args, "/dev/null", standardOutput);
}

// One command line and the complete result it must give. The cases are written as plain brace
// lists, so the order of the fields is part of every case: moving a field means rewriting them.
struct Invocation {
    // Becomes the last part of the test's name, so it must be unique within its suite and made of
    // letters, digits and underscores, or GoogleTest rejects it.
    const char* name;
    std::string program;
    std::vector<std::string> args;
    // Standard output, standard error and exit status, in that order.
    Outcome expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Invocation. Without it a failing case would be shown as a dump of the struct's bytes instead of
// its name.
void PrintTo(const Invocation& c, std::ostream* os) { *os << c.name; }

// Holds no state; it only ties the parameter type to the test, so that more than one suite can be
// instantiated from it. The live view's cases below use it again when VEMO_TOP is defined.
class Arguments : public testing::TestWithParam<Invocation> {};

// Compares the whole Outcome at once, so a stray byte on either stream fails a case just as a
// wrong status does.
TEST_P(Arguments, Outcome) { EXPECT_EQ(run(GetParam().program, GetParam().args), GetParam().expected); }

// The result of a command line that is refused: nothing on standard output, the one line on
// standard error, status 2. Cases that fail later, such as a FILE that cannot be examined, exit
// with 1 and spell out their Outcome instead.
Outcome usage(const std::string& line) { return Outcome{"", line, 2}; }

// Limits are tried at their edge. 4294967296 is 2^32, one more than a 32-bit pid can hold, and
// 65536 is 2^16, one past the last port. 4294967295 does fit in 32 bits but is refused as a user,
// being the value (uid_t)-1, which stands for no user. In -xh the unknown x is met first, so the h
// after it brings no help. 6tcp narrows -i to a protocol but names neither host nor port, so -k
// refuses it even with /dev/null beside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Arguments,
    testing::Values(
        Invocation{"VemoVersion", VEMO_PROGRAM, {"--version"}, {"vemo " VEMO_VERSION "\n", "", 0}},
        Invocation{"VemoShortVersion", VEMO_PROGRAM, {"-V"}, {"vemo " VEMO_VERSION "\n", "", 0}},
        Invocation{"ReplayVersion", VEMO_REPLAY, {"--version"},
                   {"vemo-replay " VEMO_VERSION "\n", "", 0}},
        Invocation{"ReplayShortVersion", VEMO_REPLAY, {"-V"},
                   {"vemo-replay " VEMO_VERSION "\n", "", 0}},
        Invocation{"CaptureVersion", VEMO_CAPTURE, {"--version"},
                   {"vemo-capture " VEMO_VERSION "\n", "", 0}},
        Invocation{"CaptureShortVersion", VEMO_CAPTURE, {"-V"},
                   {"vemo-capture " VEMO_VERSION "\n", "", 0}},
        // Options are read in order, wherever they stand.
        Invocation{"VersionAfterAnOperand", VEMO_REPLAY, {"IMAGE", "--version"},
                   {"vemo-replay " VEMO_VERSION "\n", "", 0}},
        Invocation{"UnknownBeforeVersion", VEMO_PROGRAM, {"--all", "--version"},
                   usage("vemo: unknown option '--all' (see vemo --help)\n")},
        Invocation{"UnknownShortInACluster", VEMO_PROGRAM, {"-xh"},
                   usage("vemo: unknown option '-x' (see vemo --help)\n")},
        Invocation{"UnknownOptionNamedWhole", VEMO_PROGRAM, {"--all=yes"},
                   usage("vemo: unknown option '--all' (see vemo --help)\n")},
        Invocation{"OptionOfAnotherProgram", VEMO_CAPTURE, {"--pid", "1", "x"},
                   usage("vemo-capture: unknown option '--pid' (see vemo-capture --help)\n")},
        Invocation{"UnprintableOptionEscaped", VEMO_PROGRAM, {"-\x1b"},
                   usage("vemo: unknown option '-\\x1b' (see vemo --help)\n")},
        Invocation{"PidMissing", VEMO_PROGRAM, {"--pid"},
                   usage("vemo: option '--pid' needs a process identifier (see vemo --help)\n")},
        Invocation{"ShortPidMissing", VEMO_REPLAY, {"IMAGE", "-p"},
                   usage("vemo-replay: option '-p' needs a process identifier "
                         "(see vemo-replay --help)\n")},
        Invocation{"PidNotANumber", VEMO_PROGRAM, {"--pid", "12x"},
                   usage("vemo: '12x' is not a process identifier (see vemo --help)\n")},
        Invocation{"PidEmpty", VEMO_PROGRAM, {"--pid="},
                   usage("vemo: '' is not a process identifier (see vemo --help)\n")},
        Invocation{"PidPast32Bits", VEMO_PROGRAM, {"-p4294967296"},
                   usage("vemo: '4294967296' is not a process identifier (see vemo --help)\n")},
        Invocation{"PidSigned", VEMO_PROGRAM, {"--pid", "-1"},
                   usage("vemo: '-1' is not a process identifier (see vemo --help)\n")},
        Invocation{"UserMissing", VEMO_PROGRAM, {"-u"},
                   usage("vemo: option '-u' needs a user (see vemo --help)\n")},
        Invocation{"CommandMissing", VEMO_REPLAY, {"IMAGE", "--command"},
                   usage("vemo-replay: option '--command' needs a process name "
                         "(see vemo-replay --help)\n")},
        // vemo looks a name up here: one that is no user is a mistake.
        Invocation{"NoSuchUser", VEMO_PROGRAM, {"-u", "root", "--user=no-such-user-of-vemo"},
                   usage("vemo: 'no-such-user-of-vemo' is no user here (see vemo --help)\n")},
        Invocation{"EmptyUser", VEMO_PROGRAM, {"--user="},
                   usage("vemo: '' is no user here (see vemo --help)\n")},
        Invocation{"UserPast32Bits", VEMO_PROGRAM, {"-u4294967295"},
                   usage("vemo: '4294967295' is no user here (see vemo --help)\n")},
        Invocation{"UserOfAnotherProgram", VEMO_CAPTURE, {"-u", "root", "x"},
                   usage("vemo-capture: unknown option '-u' (see vemo-capture --help)\n")},
        Invocation{"FlagWithAValue", VEMO_PROGRAM, {"--version=2"},
                   usage("vemo: option '--version' takes no value (see vemo --help)\n")},
        Invocation{"EmptyFileName", VEMO_PROGRAM, {"/dev/null", ""},
                   usage("vemo: '' is not a file name (see vemo --help)\n")},
        // PORT/tcp and PORT/udp: a port from 0 to 65535, before anything
        // is read; ./PORT/tcp is a file.
        Invocation{"PortPast16Bits", VEMO_PROGRAM, {"/dev/null", "65536/tcp"},
                   usage("vemo: '65536/tcp' is not a port from 0 to 65535 (see vemo --help)\n")},
        Invocation{"PortByName", VEMO_PROGRAM, {"http/udp"},
                   usage("vemo: 'http/udp' is not a port from 0 to 65535 (see vemo --help)\n")},
        Invocation{"PortSigned", VEMO_PROGRAM, {"--", "-1/tcp"},
                   usage("vemo: '-1/tcp' is not a port from 0 to 65535 (see vemo --help)\n")},
        Invocation{"ReplayPortBeforeTheImage", VEMO_REPLAY, {"/nonexistent-vemo/i", "1e3/tcp"},
                   usage("vemo-replay: '1e3/tcp' is not a port from 0 to 65535 "
                         "(see vemo-replay --help)\n")},
        Invocation{"FileOfAPortsName", VEMO_PROGRAM, {"./99999/tcp"},
                   {"", "vemo: ./99999/tcp: cannot examine: No such file or directory\n", 1}},
        Invocation{"ReplayWithoutImage", VEMO_REPLAY, {"--pid", "1"},
                   usage("vemo-replay: missing image file (see vemo-replay --help)\n")},
        Invocation{"CaptureUnknownOption", VEMO_CAPTURE, {"--verbose"},
                   usage("vemo-capture: unknown option '--verbose' (see vemo-capture --help)\n")},
        Invocation{"CaptureTwoFiles", VEMO_CAPTURE, {"a", "b"},
                   usage("vemo-capture: unexpected argument 'b' (see vemo-capture --help)\n")},
        // -k never means every process; its companions need it.
        Invocation{"KillWithoutAQuestion", VEMO_PROGRAM, {"-k", "-u", "root"},
                   usage("vemo: -k needs FILE, -m PATH, a port, -i, +d DIR or +D DIR "
                         "(see vemo --help)\n")},
        Invocation{"KillEveryInetSocket", VEMO_PROGRAM, {"-k", "-i"},
                   usage("vemo: -k needs -i with a host or a port (see vemo --help)\n")},
        Invocation{"KillEveryTcpSocket", VEMO_PROGRAM, {"-k", "-i", "6tcp", "/dev/null"},
                   usage("vemo: -k needs -i with a host or a port (see vemo --help)\n")},
        Invocation{"KillWithPids", VEMO_PROGRAM, {"-kt", "/dev/null"},
                   usage("vemo: -t does not go with --json, -k, --since or --watch "
                         "(see vemo --help)\n")},
        Invocation{"SignalWithoutKill", VEMO_PROGRAM, {"--signal", "TERM", "/dev/null"},
                   usage("vemo: --signal and --ask go with -k (see vemo --help)\n")},
        Invocation{"AskWithoutKill", VEMO_PROGRAM, {"--ask", "/dev/null"},
                   usage("vemo: --signal and --ask go with -k (see vemo --help)\n")},
        Invocation{"SignalUnknown", VEMO_PROGRAM, {"-k", "--signal=SIGNOPE", "/dev/null"},
                   usage("vemo: 'SIGNOPE' is not a signal (see vemo --help)\n")},
        Invocation{"SignalZero", VEMO_PROGRAM, {"-k", "--signal", "0", "/dev/null"},
                   usage("vemo: '0' is not a signal (see vemo --help)\n")},
        Invocation{"PidsAsJson", VEMO_PROGRAM, {"-t", "--json"},
                   usage("vemo: -t does not go with --json, -k, --since or --watch "
                         "(see vemo --help)\n")},
        Invocation{"TreeMissing", VEMO_PROGRAM, {"+D"},
                   usage("vemo: option '+D' needs a directory (see vemo --help)\n")},
        Invocation{"DirectoryMissing", VEMO_REPLAY, {"IMAGE", "--dir"},
                   usage("vemo-replay: option '--dir' needs a directory (see vemo-replay --help)\n")},
        Invocation{"TreeOfAFile", VEMO_PROGRAM, {"+D", "/dev/null"},
                   {"", "vemo: /dev/null: not a directory\n", 1}},
        Invocation{"DescriptorListBad", VEMO_PROGRAM, {"-d", "1,err"},
                   usage("vemo: '1,err' is not a list of descriptors: numbers, ranges (3-9), cwd, "
                         "rtd, txt, mem (see vemo --help)\n")},
        Invocation{"CommandExpressionBad", VEMO_REPLAY, {"IMAGE", "-c", "/a(/"},
                   usage("vemo-replay: '/a(/' is no extended regular expression "
                         "(see vemo-replay --help)\n")},
        Invocation{"CommandEmpty", VEMO_PROGRAM, {"-c", ""},
                   usage("vemo: '' is not a command name (see vemo --help)\n")},
        Invocation{"DeletedOfAFile", VEMO_PROGRAM, {"--deleted", "/dev/null"},
                   usage("vemo: --deleted asks about no FILE, only -m (see vemo --help)\n")},
        Invocation{"DeletedOfATree", VEMO_PROGRAM, {"--deleted", "+D", "/tmp"},
                   usage("vemo: --deleted asks about no FILE, only -m (see vemo --help)\n")},
        // -s keeps sockets of an -i or a port; without one it keeps nothing.
        Invocation{"StatesWithoutSockets", VEMO_PROGRAM, {"-s", "tcp:listen", "/dev/null"},
                   usage("vemo: -s goes with -i or a port (see vemo --help)\n")},
        Invocation{"ReplayStatesWithoutSockets", VEMO_REPLAY, {"IMAGE", "-s", "tcp:listen"},
                   usage("vemo-replay: -s goes with -i or a port (see vemo-replay --help)\n")},
        Invocation{"ReplayDeletedOfAFile", VEMO_REPLAY, {"IMAGE", "--deleted", "-m", "/", "/"},
                   usage("vemo-replay: --deleted asks about no FILE, only -m "
                         "(see vemo-replay --help)\n")},
        // A device number names a filesystem only in a snapshot of this boot.
        Invocation{"ReplayMountOfAnotherMachine", VEMO_REPLAY,
                   {VEMO_LINUX_FIXTURE ".lnximage", "-m", "/"},
                   {"", "vemo-replay: -m '/': " VEMO_LINUX_FIXTURE ".lnximage is not of this "
                        "machine since its boot\n", 2}},
        Invocation{"ReplayMountSince", VEMO_REPLAY,
                   {"--since", VEMO_LINUX_FIXTURE ".lnximage", VEMO_LINUX_FIXTURE ".lnximage",
                    "--mount=/"},
                   {"", "vemo-replay: -m '/': the images are not of this machine since its "
                        "boot\n", 2}},
        // PROTO in any case, :PORT for either.
        Invocation{"AnyProtocolPortPast16Bits", VEMO_PROGRAM, {":65536"},
                   usage("vemo: ':65536' is not a port from 0 to 65535 (see vemo --help)\n")},
        // A FILE that is not there: said so, and no answer.
        Invocation{"FileThatIsNotThere", VEMO_PROGRAM, {"/nonexistent-vemo/x"},
                   {"",
                    "vemo: /nonexistent-vemo/x: cannot examine: No such file or directory\n", 1}},
        // After --, an operand that begins with - is a file.
        Invocation{"FileAfterTheEndOfOptions", VEMO_PROGRAM, {"--", "-x"},
                   {"", "vemo: -x: cannot examine: No such file or directory\n", 1}}),
    [](const testing::TestParamInfo<Invocation>& info) { return info.param.name; });

#ifdef VEMO_TOP
// The live view refuses what it cannot be: without a terminal (here
// standard output is a file), and beside the one-shot answers.
INSTANTIATE_TEST_SUITE_P(
    Top, Arguments,
    testing::Values(
        Invocation{"OutsideATerminal", VEMO_PROGRAM, {"--top"},
                   {"", "vemo: --top needs a terminal on standard input and output\n", 2}},
        Invocation{"IntervalWithoutTop", VEMO_PROGRAM, {"--interval", "2"},
                   usage("vemo: --interval goes with --top (see vemo --help)\n")},
        Invocation{"IntervalTooShort", VEMO_PROGRAM, {"--top", "--interval", "0"},
                   usage("vemo: '0' is not a number of seconds from 0.01 to 86400 (see vemo --help)\n")},
        Invocation{"TopWithWatch", VEMO_PROGRAM, {"--top", "--watch", "1"},
                   usage("vemo: --top does not go with --json, -k, -t, --raw, --deleted, --since or "
                         "--watch (see vemo --help)\n")},
        Invocation{"TopWithPids", VEMO_PROGRAM, {"-t", "--top"},
                   usage("vemo: --top does not go with --json, -k, -t, --raw, --deleted, --since or "
                         "--watch (see vemo --help)\n")},
        Invocation{"TopOfReplay", VEMO_REPLAY, {"IMAGE", "--top"},
                   usage("vemo-replay: unknown option '--top' (see vemo-replay --help)\n")}),
    [](const testing::TestParamInfo<Invocation>& info) { return info.param.name; });
#endif

// -h and --help alike, wherever they stand, even beside arguments that
// would be wrong.
TEST(Help, ShortUsageOnStandardOutput) {
    // The short name serves twice: it picks the program to run, and it is the word that must
    // follow "usage: " in the help text.
    for (const std::string program : {"vemo", "vemo-replay", "vemo-capture"}) {
        std::string path = program == "vemo" ? VEMO_PROGRAM
                           : program == "vemo-replay" ? VEMO_REPLAY
                                                      : VEMO_CAPTURE;
        // Kept whole, because the other spellings below are compared with it and not checked piece
        // by piece.
        Outcome help = run(path, {"--help"});
        EXPECT_EQ(help.status, 0) << program;
        EXPECT_EQ(help.err, "") << program;
        // rfind with position 0 can match only at the start, so this asks whether the text begins
        // so. The space after the name matters: without it, "usage: vemo" would also accept the
        // help of vemo-replay.
        EXPECT_EQ(help.out.rfind("usage: " + program + " ", 0), 0u) << help.out;
        // The leading newline ties the match to the start of a line, so the same words in the
        // middle of a sentence do not count.
        EXPECT_NE(help.out.find("\nExit status: 0 "), std::string::npos) << help.out;
        // The spaces are part of the match, so a change to the column where the descriptions begin
        // must be made here too.
        EXPECT_NE(help.out.find("\n  --             ends the options"), std::string::npos)
            << help.out;
        // Three operands are more than vemo-capture takes, which refuses a second one when no help
        // is asked for, so this shows that -h wins over the count of operands. In -hV the h comes
        // first, and help is printed rather than the version.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-h"}, {"a", "b", "c", "-h"}, {"-hV"}})
            EXPECT_EQ(run(path, args), help) << program << " " << args.back();
    }
}

// Standard output that refuses every byte: the reason is given.
TEST(Messages, StandardOutputThatCannotBeWritten) {
    // On Linux this device opens normally and fails each write with ENOSPC, so the programs start
    // as usual and meet the error only when they write.
    int full = open("/dev/full", O_WRONLY);
    // Must stop the test here: a failed open gives -1, which run takes as its default, and the
    // programs would then write without any error.
    ASSERT_GE(full, 0);
    // The program is the path to run; the name is what its messages begin with.
    const struct {
        std::string program;
        std::string name;
    } programs[] = {{VEMO_PROGRAM, "vemo"}, {VEMO_REPLAY, "vemo-replay"},
                    {VEMO_CAPTURE, "vemo-capture"}};
    for (const auto& p : programs) {
        for (const char* option : {"--version", "--help"}) {
            // The status is 1 and not 2, since the command line was right and only the writing
            // failed. The output is empty because standard output is the device itself.
            EXPECT_EQ(run(p.program, {option}, full),
                      (Outcome{"", p.name + ": cannot write to standard output: " +
                                       "No space left on device\n", 1}))
                << p.name << " " << option;
        }
    }
    // Here the operand - sends the capture itself to standard output, not a short text of the
    // program's own, and the failure must be reported in the same words.
    EXPECT_EQ(run(VEMO_CAPTURE, {"-"}, full),
              (Outcome{"", "vemo-capture: cannot write to standard output: "
                           "No space left on device\n", 1}));
    // Closed only after the last run, since the same descriptor is handed to each of them.
    close(full);
}

// Makes a pseudo-terminal of its own, so the result does not depend on whether the tests
// themselves are run from a terminal.
TEST(Messages, CaptureRefusesATerminal) {
    // O_NOCTTY, here and on the other end, keeps the pair from becoming the controlling terminal
    // of the test process.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The other end can be opened only after grantpt and unlockpt, in this order; on Linux,
    // opening it while it is still locked fails.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname returns a pointer to static storage that a later call may overwrite, so the name is
    // used at once. This end is the one for which isatty holds in the program that gets it.
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // usage serves here for its status of 2 and its empty output, although the line does not point
    // to --help.
    EXPECT_EQ(run(VEMO_CAPTURE, {"-"}, terminal),
              usage("vemo-capture: standard output is a terminal; redirect it or name a file\n"));
    // The master has to stay open until the run is over, because closing it hangs up the terminal
    // end.
    close(terminal);
    close(master);
}

TEST(Messages, CaptureToAFileThatCannotTakeIt) {
    // The same device as above, but named as a file. The message speaks of the kind of file and
    // not of missing space, so the refusal does not come from a failed write. The status is 1,
    // unlike that of a terminal on standard output, which is 2.
    EXPECT_EQ(run(VEMO_CAPTURE, {"/dev/full"}),
              (Outcome{"",
                       "vemo-capture: cannot write /dev/full: it is a device; name a regular "
                       "file, or - for standard output\n",
                       1}));
}

// An image operand that never ends (a FIFO no one writes, a device) or is
// no file (a directory) is refused at once, and so is a file the size its
// header announces that holds nothing (sparse): one line, status 2, and
// nothing read past what shows the fault.
TEST(Messages, ImagesThatCannotBeReadAreRefusedAtOnce) {
    fixture::ScratchDir dir;
    const std::string fifo = dir.path() + "/fifo";
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. A program that simply opened it would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A valid header of a million processes and the text that fills the
    // rest of a gibibyte; a hole after it.
    const std::string sparse = dir.path() + "/sparse.lnximage";
    {
        // At 40 bytes each, the process records take 40000000 bytes. With the 32 bytes of the
        // header before them, the text starts at offset 40000032, the offset expected in the
        // message below.
        const std::uint32_t processes = 1000000;
        // What is left of the gibibyte: 1073741824 - 32 - 40000000 = 1033741792. The sum has to
        // come out exactly, so that the size the header announces is the size the file is given
        // below.
        const std::uint32_t text = 0x40000000u - 32 - 40 * processes;
        // Six fields of four bytes after the eight bytes of the signature make up the 32 bytes of
        // the header. The second is the number of processes and the fifth the length of the text;
        // both must agree with the sum above.
        const std::uint32_t fields[] = {1, processes, 0, 0, text, 0};
        std::ofstream out(sparse, std::ios::binary);
        // The length is given so that the literal's closing NUL is left out; one byte more would
        // shift every field after it.
        out.write("VEMOLNX1", 8);
        // Each field is written lowest byte first, whatever the byte order of the machine: 1000000
        // is 0x000F4240 and goes out as 40 42 0F 00.
        for (std::uint32_t field : fields)
            for (int k = 0; k < 4; ++k)
                out.put(char(field >> (8 * k)));
    }
    // The stream was closed at the end of its block, so the header is in the file by now.
    // Extending the file leaves a hole that reads as zeros and takes next to no disk space. Its
    // first zero inside the text is the NUL that the program must report.
    ASSERT_EQ(truncate(sparse.c_str(), 0x40000000), 0);
    // The reason is the part of the message after the image's name, and it is the same whichever
    // program reads the image.
    const struct {
        std::string image;
        std::string why;
    } cases[] = {
        {fifo, "cannot read: it is a FIFO"},
        {"/dev/zero", "cannot read: it is a device"},
        {dir.path(), "cannot read: it is a directory"},
        {sparse, "NUL inside the text at byte offset 40000032"},
    };
    for (const auto& c : cases) {
        // Names the image in a failure of any of the three checks, which otherwise look alike from
        // one turn of the loop to the next.
        SCOPED_TRACE(c.image);
        // The image as the operand of a plain report. Status 2 sets an unusable image apart from a
        // question that finds nothing, which gives 1.
        EXPECT_EQ(run(VEMO_REPLAY, {c.image}), (Outcome{"", "vemo-replay: " + c.image + ": " + c.why + "\n", 2}));
        // Now the image is the earlier side of a comparison. The later side is the fixture, so the
        // message has to name the first image and not the second.
        EXPECT_EQ(run(VEMO_REPLAY, {"--since", c.image, std::string(VEMO_LINUX_FIXTURE) + ".lnximage"}),
                  (Outcome{"", "vemo-replay: " + c.image + ": " + c.why + "\n", 2}));
        // The same earlier side given to vemo, which takes no second image here; the refusal
        // differs only in the program's name.
        EXPECT_EQ(run(VEMO_PROGRAM, {"--since", c.image}),
                  (Outcome{"", "vemo: " + c.image + ": " + c.why + "\n", 2}));
    }
}

}  // namespace
