/*
 * Runs a program as a child process and gives tests its output, then splits, checks or rewrites
 * that text so that it can be compared with expected lines. What is expected comes largely from
 * /proc, read here independently of the program under test. The text passes from run, through
 * temporary files, into a Run, and from there to parseReport, takePlaces or renumbered. Malformed
 * reports become gtest failures, while a missing resource such as a temporary file throws. Lookups
 * in /proc describe the moment of the call, so the process asked about has to be still alive.
 */
#include "live_support.h"

#include <dirent.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace live {
namespace {

// parseReport demands these lines exactly. The first two open the process table, and the third,
// the same columns without the leading tab, opens the list that follows it.
const char PROCESS_HEADER[] = "PID\tPPID\tUSER\t#OPEN\tPROCESS";
const char FILE_LINES_HEADER[] = "\tDESC\tSIZE\tTYPE\tACCESS\tPATH";
const char UNLISTED_HEADER[] = "DESC\tSIZE\tTYPE\tACCESS\tPATH";

std::string contentOf(std::FILE* f) {
    std::string content;
    // The child wrote through a duplicate of this file's descriptor, which shares its offset, so
    // reading has to go back to the start first.
    std::rewind(f);
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        content.append(chunk, n);
    return content;
}

// A decimal field of a tab-separated line, or -1. Sizes pass 32 bits.
long long fieldNumber(const std::string& text) {
    // Digits alone are let through, so "", "-1" and "12a" all give -1 and a caller can test for a
    // bad field with < 0.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(text);
}

// Splits at every tab and keeps empty fields, so a line with n tabs gives n + 1 fields: a leading
// tab makes field 0 empty and puts the first column at index 1.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type at = 0;
    for (;;) {
        std::string::size_type tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
        if (tab == std::string::npos)
            return fields;
        at = tab + 1;
    }
}

}  // namespace

// A variable set to the empty string counts as unset. The pointer is into the environment, so it
// lasts only while the variable is left alone.
const char* testReader() {
    const char* reader = std::getenv("VEMO_TEST_READER");
    return reader && *reader ? reader : nullptr;
}

bool underKernelReader() {
    const char* reader = testReader();
    return reader && std::string(reader) == "bpf";
}

namespace {

// Starts the program with both output streams sent to temporary files and waits for its end before
// reading them. With files instead of pipes, the child can write any amount to either stream
// without blocking on a reader.
Run run(const std::string& program, const std::vector<std::string>& args,
        const std::function<bool()>& prepare, bool withTestReader) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err)
        throw std::runtime_error("no temporary file");
    std::vector<char*> argv;
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    // The programs that take a live snapshot take it with the tests' reader,
    // also where they run under a wrapper that denies a call.
    auto live = [](const std::string& path) {
        return path == VEMO_PROGRAM || path == VEMO_CAPTURE_PROGRAM;
    };
    // The index where the reader option goes: just after the program that takes the snapshot, or 0
    // for none. A wrapper followed by vemo and "80/tcp" gives 2, so the option lands between vemo
    // and "80/tcp" and the wrapper does not take it for its own.
    std::size_t at = live(program) ? 1
                     : all.size() > 1 && live(all[1]) &&
                               (program == VEMO_DENY_KCMP || program == VEMO_DENY_BPF)
                         ? 2
                         : 0;
    if (const char* reader = withTestReader ? testReader() : nullptr) {
        if (at)
            all.insert(all.begin() + std::ptrdiff_t(at), std::string("--reader=") + reader);
    }
    // The pointers are taken only after the insertion, which may move the strings; all must not
    // change from here to execv.
    for (std::string& a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // Empties the stdio buffers before they are duplicated by fork, so that pending output of the
    // test cannot turn up in the child's captured streams.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // prepare runs in the child, after the redirection and before the program, so what it
        // changes stays out of the test process and what it prints is captured. If it returns
        // false the status is 127, the same as for a program that cannot be executed.
        if (dup2(fileno(out), 1) < 0 || dup2(fileno(err), 2) < 0 || (prepare && !prepare()))
            _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        throw std::runtime_error("cannot run " + program);
    // A child ended by a signal has no exit status and is reported as -1.
    Run result{contentOf(out), contentOf(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    std::fclose(out);
    std::fclose(err);
    return result;
}

}  // namespace

Run runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::function<bool()>& prepare) {
    return run(program, args, prepare, true);
}

// Passes the arguments on unchanged, for tests in which the choice of reader is itself part of
// what is asked.
Run runChoosingReader(const std::string& program, const std::vector<std::string>& args,
                      const std::function<bool()>& prepare) {
    return run(program, args, prepare, false);
}

// Reads the process table, where each process line is followed by its tab-indented file lines,
// then the lines after the second heading. Faults in the text are recorded as test failures; those
// that leave no process to attach lines to end the parsing with what was gathered so far.
Report parseReport(const std::string& text) {
    Report report;
    if (text.empty() || text.back() != '\n') {
        ADD_FAILURE() << "a report ends with a newline";
        return report;
    }
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, PROCESS_HEADER);
    std::getline(in, line);
    EXPECT_EQ(line, FILE_LINES_HEADER);
    ReportedProcess* current = nullptr;
    while (std::getline(in, line) && !line.empty()) {
        std::vector<std::string> fields = fieldsOf(line);
        if (line[0] == '\t') {
            if (!current) {
                ADD_FAILURE() << "file line before any process: " << line;
                return report;
            }
            // A size not read (the object was gone by its examination) is "?".
            if (line != "\t(unreadable)" &&
                (fields.size() != 6 || fieldNumber(fields[1]) < 1 ||
                 (fields[2] != "?" && fieldNumber(fields[2]) < 0)))
                ADD_FAILURE() << "malformed file line: " << line;
            current->lines.push_back(line);
            continue;
        }
        // With the wrong number of fields pid is -1, and the condition below stops there before it
        // indexes a field that may not exist. The fourth field is "#" and a count, or "#?" when
        // the count is not known.
        long pid = fields.size() == 5 ? long(fieldNumber(fields[0])) : -1;
        if (pid < 0 || fieldNumber(fields[1]) < 0 || fields[2].empty() || fields[3].empty() ||
            fields[3][0] != '#' || (fields[3] != "#?" && fieldNumber(fields[3].substr(1)) < 0)) {
            ADD_FAILURE() << "malformed process line: " << line;
            return report;
        }
        if (report.processes.count(pid))
            ADD_FAILURE() << "process listed twice: " << line;
        current = &report.processes[pid];
        current->ppid = long(fieldNumber(fields[1]));
        current->line = line;
    }
    // The loop above consumed the first empty line, so this reads the second.
    EXPECT_TRUE(std::getline(in, line) && line.empty()) << "two empty lines end the process table";
    EXPECT_TRUE(std::getline(in, line) && line == UNLISTED_HEADER) << line;
    while (std::getline(in, line))
        report.unlisted.push_back(line);
    return report;
}

// A user id without an account entry is shown as its number.
std::string userColumn(uid_t uid) {
    const passwd* user = getpwuid(uid);
    return user ? user->pw_name : std::to_string(uid);
}

std::string thisUser() { return userColumn(geteuid()); }

std::string processLine(long pid, long ppid, std::size_t handles, const std::string& name,
                        const std::string& user) {
    return std::to_string(pid) + "\t" + std::to_string(ppid) + "\t" + user + "\t#" +
           std::to_string(handles) + "\t" + name;
}

// The counterpart of processLine for a process whose descriptors cannot be read: "#?" stands where
// the count would be.
std::string unreadableProcessLine(long pid, long ppid, const std::string& name,
                                  const std::string& user) {
    return std::to_string(pid) + "\t" + std::to_string(ppid) + "\t" + user + "\t#?\t" + name;
}

// The description number is field 1, after the empty field made by the leading tab; a line without
// one gives -1.
long numberOf(const std::string& line) {
    std::vector<std::string> fields = fieldsOf(line);
    return fields.size() > 1 ? long(fieldNumber(fields[1])) : -1;
}

// Gives the rests consecutive numbers: first = 4 with two rests makes lines numbered 4 and 5.
std::vector<std::string> numbered(long first, const std::vector<std::string>& rests) {
    std::vector<std::string> lines;
    lines.reserve(rests.size());
    for (std::size_t i = 0; i < rests.size(); ++i)
        lines.push_back("\t" + std::to_string(first + long(i)) + "\t" + rests[i]);
    return lines;
}

// Starts from the number the process's first line really has, so a test can compare whole lines
// without knowing it beforehand. Later numbers must follow without gaps to match.
std::vector<std::string> numberedLike(const ReportedProcess& process,
                                      const std::vector<std::string>& rests) {
    return numbered(process.lines.empty() ? 1 : numberOf(process.lines[0]), rests);
}

std::size_t descriptorCount(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(path.c_str());
    if (!dir)
        throw std::runtime_error("cannot list " + path);
    std::size_t count = 0;
    // Skips "." and "..". Asked about the calling process itself, the count includes the
    // descriptor that opendir holds.
    while (dirent* e = readdir(dir))
        count += e->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
    return count;
}

namespace {

// Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string baseNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

// Asked of a program of the host's own kind: where the tests run under
// user-mode emulation, the emulator answers this process's own questions
// about its program with the emulated one, and vemo sees the emulator.
std::string thisProgramName() {
    // getpid is evaluated here, before the fork, so the link names the test process and not the
    // readlink child.
    Run run = runProgram("/bin/readlink", {"/proc/" + std::to_string(getpid()) + "/exe"});
    std::string path = run.out;
    if (!path.empty() && path.back() == '\n')
        path.pop_back();
    return baseNameOf(path);
}

// Compares this process's own view of its program with the one a separate program reads; natively
// the two agree.
bool underEmulation() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    return baseNameOf(std::string(path, n > 0 ? std::size_t(n) : 0)) != thisProgramName();
}

// The kernel keeps at most 15 characters of this name, so it can be shorter than the program's
// file name. A process that is gone gives an empty string.
std::string commandOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::ostringstream content;
    content << in.rdbuf();
    std::string command = content.str();
    if (!command.empty() && command.back() == '\n')
        command.pop_back();
    return command;
}

// Lists the working directory, root, program and mapped files in the form takePlaces returns,
// "cwd", a tab and the path, so that the two can be compared directly.
std::vector<std::string> placesOf(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    auto link = [&](const char* name) {
        char text[4096];
        ssize_t n = readlink((dir + "/" + name).c_str(), text, sizeof text);
        return n > 0 ? std::string(text, std::size_t(n)) : std::string();
    };
    const std::string program = link("exe");
    std::vector<std::string> places = {"cwd\t" + link("cwd"), "rtd\t" + link("root"),
                                       "txt\t" + program};
    std::ifstream maps(dir + "/maps");
    // A file is usually mapped in several segments, each with its own line in maps, but is listed
    // once, where it first appears. The program is entered beforehand because it already stands as
    // "txt".
    std::set<std::string> seen = {program};
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        // Takes the rest of the line whole, since a path may contain spaces.
        std::getline(fields >> std::ws, path);
        // Inode 0 marks mappings with no file behind them, such as the heap and the stack.
        if (inode != "0" && seen.insert(path).second)
            places.push_back("mem\t" + path);
    }
    return places;
}

// Moves the place lines out of the answer into a map by pid and leaves the other lines in the
// answer, in their order.
std::map<long, std::vector<std::string>> takePlaces(std::string* answer) {
    std::map<long, std::vector<std::string>> places;
    std::string kept;
    long pid = -1;
    std::istringstream lines(*answer);
    for (std::string line; std::getline(lines, line);) {
        // A line that starts with a digit opens a process, and the place lines after it belong to
        // that pid; stol stops at the first tab.
        if (!line.empty() && line[0] != '\t' && std::isdigit(static_cast<unsigned char>(line[0])))
            pid = std::stol(line);
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        // Counted with the empty field before the leading tab, a file line of PID_HEADER's layout
        // has 8 fields, FD at index 2 and PATH at index 7.
        if (f.size() == 8 && f[0].empty() &&
            (f[2] == "cwd" || f[2] == "rtd" || f[2] == "txt" || f[2] == "mem")) {
            places[pid].push_back(f[2] + "\t" + f[7]);
            continue;
        }
        kept += line + "\n";
    }
    *answer = kept;
    return places;
}

// Indentation tells the levels apart: the file asked about, its descriptions one tab in, and the
// holders of each description two tabs in.
const std::string FILE_HEADER =
    "FILE\n\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n\t\tPID\tPPID\tFROM\tFD\tPROCESS\n";
const std::string PID_HEADER =
    "PID\tPPID\tUSER\t#OPEN\tPROCESS\n\tFROM\tFD\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n";

// An index past the end gives "?" instead of failing, so a short line shows up as a mismatch in
// the test.
std::string fieldOf(const std::string& line, std::size_t index) {
    std::vector<std::string> fields = fieldsOf(line);
    return index < fields.size() ? fields[index] : "?";
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Compares the places of each process that has any with /proc before dropping them, so those
// processes must still be running when this is called.
Run withoutPlaces(Run run) {
    for (const auto& [pid, places] : takePlaces(&run.out))
        EXPECT_EQ(places, placesOf(pid_t(pid))) << pid;
    return run;
}

// Between fork and exec a child still shows its parent's program, so this polls until the link
// changes, for about 5 seconds: 5000 tries 1 ms apart. The link holds a resolved absolute path,
// and program has to be given in that form.
bool waitForProgram(pid_t pid, const std::string& program) {
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char text[4096];
    for (int i = 0; i < 5000; ++i) {
        ssize_t n = readlink(link.c_str(), text, sizeof text);
        if (n > 0 && std::string(text, std::size_t(n)) == program)
            return true;
        usleep(1000);
    }
    return false;
}

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp writes the final name into this array, so it has to be writable and is copied only
    // afterwards. renumbered recognises files of such a directory by the "/vemo-live." in their
    // path.
    char pattern[] = "/tmp/vemo-live.XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("no temporary directory");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::string command = "rm -rf '" + path_ + "'";
    // A failed removal is only printed, since a destructor must not throw.
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "cannot remove %s\n", path_.c_str());
}

std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type at = 0, tab;
    while ((tab = line.find('\t', at)) != std::string::npos) {
        fields.push_back(line.substr(at, tab - at));
        at = tab + 1;
    }
    fields.push_back(line.substr(at));
    return fields;
}

// Makes answers from different runs comparable by replacing description numbers with their order
// of first appearance: 41, 57, 41 becomes 1, 2, 1, which still shows which lines share a
// description.
std::string renumbered(const std::string& answer) {
    std::istringstream in(answer);
    std::ostringstream out;
    std::map<std::string, int> numbers;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> fields = tabFields(line);
        // Past the two heading lines, a file line's fourth field.
        if (++lineNumber > 2 && line[0] == '\t' && fields.size() > 3) {
            // emplace leaves an existing entry alone, so a number seen before keeps its
            // replacement.
            auto number = numbers.emplace(fields[3], int(numbers.size()) + 1);
            fields[3] = std::to_string(number.first->second);
            // Sizes are kept only for files in a test's own temporary directory, whose content the
            // test controls; others become "-".
            if (fields.size() > 4 && line.find("/vemo-live.") == std::string::npos)
                fields[4] = "-";
        }
        for (std::size_t i = 0; i < fields.size(); ++i)
            out << (i ? "\t" : "") << fields[i];
        out << '\n';
    }
    return out.str();
}

// Whether the kernel answers a dump of its unix sockets' diagnostics here
// (a container's profile may deny netlink, a kernel may lack unix_diag).
bool unixDiagnosticsAnswer() {
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
    // Header and request lie together so that one send carries both, and nlmsg_len covers the
    // whole.
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } ask;
    std::memset(&ask, 0, sizeof ask);
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_UNIX;
    // All bits set asks for sockets in every state, listening and connected alike.
    ask.request.udiag_states = ~0u;
    char reply[8192];
    // The casts keep the comparisons signed: a failed send or recv returns -1, which as an
    // unsigned value would pass for a large size. The reply is looked at only once a full header
    // has arrived, and its first message is enough to decide.
    bool answered = send(fd, &ask, sizeof ask, 0) == ssize_t(sizeof ask) &&
                    recv(fd, reply, sizeof reply, 0) >= ssize_t(sizeof(nlmsghdr)) &&
                    reinterpret_cast<nlmsghdr*>(reply)->nlmsg_type != NLMSG_ERROR;
    close(fd);
    return answered;
}

// Copies the program under its own base name and gives it mode 0755; program must contain a slash.
// The directory's mode is not touched, and mkdtemp makes directories only their owner can enter,
// so a caller using one has to open it to other users itself.
std::string copyAnyoneMayRun(const std::string& program, const std::string& directory) {
    const std::string copy = directory + program.substr(program.rfind('/'));
    std::ifstream in(program, std::ios::binary);
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Closing before the check brings out errors of the last buffered write, and Linux refuses to
    // execute a file that is still open for writing.
    out.close();
    if (!in || !out || chmod(copy.c_str(), 0755) != 0)
        return std::string();
    return copy;
}

}  // namespace live
