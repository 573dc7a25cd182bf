// Running the real programs and reading their reports, for the tests of
// the live snapshot.
#ifndef VEMO_TEST_LIVE_SUPPORT_H
#define VEMO_TEST_LIVE_SUPPORT_H

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace live {

struct Run {
    std::string out;
    std::string err;
    int status;  // exit status, or -1 when it did not exit normally
};

// The reader the tests run vemo and vemo-capture with ("bpf", "proc"), from
// VEMO_TEST_READER, which CTest sets for each of its runs of the live
// tests; null: the programs choose.
const char* testReader();
// Whether that is the kernel's walk.
bool underKernelReader();

// Runs program with args (vemo and vemo-capture with the tests' reader);
// before the exec, the child calls prepare when given (which returns false
// to give up).
Run runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::function<bool()>& prepare = nullptr);

// The same without the tests' reader: vemo and vemo-capture choose their
// own, as where the kernel's walk cannot be used (another user, another
// pid namespace) they silently do.
Run runChoosingReader(const std::string& program, const std::vector<std::string>& args,
                      const std::function<bool()>& prepare = nullptr);

struct ReportedProcess {
    long ppid = -1;
    std::string line;                // the process line, whole
    std::vector<std::string> lines;  // its file lines, whole, tab first
};

struct Report {
    std::map<long, ReportedProcess> processes;  // by pid
    std::vector<std::string> unlisted;          // lines of the second table
};

// The tables of a report. Fails the test on a malformed one.
Report parseReport(const std::string& report);

// The USER column of a process of that effective user id: its name here,
// else the number.
std::string userColumn(uid_t uid);

// The USER column of the test's own processes.
std::string thisUser();

// The process line of a report; by default of a process of the test's user.
std::string processLine(long pid, long ppid, std::size_t handles, const std::string& name,
                        const std::string& user = thisUser());

// The line of a process whose descriptors could not be read: no count.
std::string unreadableProcessLine(long pid, long ppid, const std::string& name,
                                  const std::string& user = thisUser());

// The description number of a file line, or -1.
long numberOf(const std::string& line);

// File lines under a process: "\t<number>\t<rest>", the numbers counting
// up from first.
std::vector<std::string> numbered(long first, const std::vector<std::string>& rests);

// The file lines of a process as expected, numbered from the number of
// the first line it shows: the description numbers depend on what the rest
// of the machine holds, their order and the rest of each line do not.
std::vector<std::string> numberedLike(const ReportedProcess& process,
                                      const std::vector<std::string>& rests);

// The number of descriptors pid holds.
std::size_t descriptorCount(pid_t pid);

// The base name of the program this test runs.
std::string thisProgramName();

// Whether the tests run under user-mode emulation: every program of the
// tests' kind then shows as the emulator.
bool underEmulation();

// What comm says of pid, without its newline.
std::string commandOf(pid_t pid);

// What /proc says pid holds besides descriptors, as "FD\tPATH" in the
// order a --pid answer shows them: "cwd", "rtd", "txt", then "mem" for
// each other file it maps, in the order of its first mapping.
std::vector<std::string> placesOf(pid_t pid);

// The lines of a --pid answer that show holdings besides descriptors,
// taken out of *answer, as "FD\tPATH" by pid, in answer order.
std::map<long, std::vector<std::string>> takePlaces(std::string* answer);

// The header lines of a FILE answer and of --pid's layout (Linux).
extern const std::string FILE_HEADER;
extern const std::string PID_HEADER;

// The tab-separated field at index of line; "?" where it has none.
std::string fieldOf(const std::string& line, std::size_t index);

// The lines of a text, without their newlines.
std::vector<std::string> linesOf(const std::string& text);

// A run of --pid's layout with the holdings besides descriptors taken out
// of its answer, once each process's are found to be what /proc says.
Run withoutPlaces(Run run);

// Waits until pid runs program; false after some seconds.
bool waitForProgram(pid_t pid, const std::string& program);

// A line's tab-separated fields, empty ones included.
std::vector<std::string> tabFields(const std::string& line);

// An answer with its description numbers counted from 1 in the order they
// first appear: the rest of the machine decides the numbers themselves. The
// sizes of files that are not the test's go too: what the test inherited
// (CTest's log, which the tests that run beside it write) may grow between
// the two runs.
std::string renumbered(const std::string& answer);

// A temporary directory that is removed with everything in it.
// A copy of program in directory, which anyone may run where anyone may
// reach directory: the build tree may lie below a directory of its
// owner's alone. Empty where it cannot be made.
std::string copyAnyoneMayRun(const std::string& program, const std::string& directory);

class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Whether the kernel answers a dump of its unix sockets' diagnostics here,
// which name the other end of a unix connection (a container's profile may
// deny netlink, a kernel may lack unix_diag).
bool unixDiagnosticsAnswer();

}  // namespace live

#endif
