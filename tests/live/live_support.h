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

// Runs program with args; before the exec, the child calls prepare when
// given (which returns false to give up).
Run runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::function<bool()>& prepare = nullptr);

struct ReportedProcess {
    long ppid = -1;
    std::string count;                    // the #OPEN column
    std::string name;
    std::vector<std::string> lines;       // its file lines, without the tab
};

// The process table of a report by pid. Fails the test on a malformed one.
std::map<long, ReportedProcess> processTable(const std::string& report);

// A file line without its system file number: size, attributes, mode, path.
std::string withoutNumber(const std::string& line);

// A temporary directory that is removed with everything in it.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace live

#endif
