#include "live_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace live {
namespace {

std::string contentOf(std::FILE* f) {
    std::string content;
    std::rewind(f);
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        content.append(chunk, n);
    return content;
}

}  // namespace

Run runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::function<bool()>& prepare) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err)
        throw std::runtime_error("no temporary file");
    std::vector<char*> argv;
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (dup2(fileno(out), 1) < 0 || dup2(fileno(err), 2) < 0 || (prepare && !prepare()))
            _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        throw std::runtime_error("cannot run " + program);
    Run run{contentOf(out), contentOf(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    std::fclose(out);
    std::fclose(err);
    return run;
}

std::map<long, ReportedProcess> processTable(const std::string& report) {
    std::map<long, ReportedProcess> table;
    std::istringstream in(report);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "PID\tPPID\t#OPEN\tPROCESS");
    ReportedProcess* current = nullptr;
    while (std::getline(in, line) && !line.empty()) {
        if (line[0] == '\t') {
            if (!current) {
                ADD_FAILURE() << "file line before any process: " << line;
                break;
            }
            current->lines.push_back(line.substr(1));
            continue;
        }
        std::istringstream fields(line);
        long pid = 0;
        ReportedProcess p;
        fields >> pid >> p.ppid >> p.count;
        fields.get();
        std::getline(fields, p.name);
        current = &table[pid];
        *current = p;
    }
    return table;
}

std::string withoutNumber(const std::string& line) {
    std::string::size_type tab = line.find('\t');
    return tab == std::string::npos ? line : line.substr(tab + 1);
}

TemporaryDirectory::TemporaryDirectory() {
    char pattern[] = "/tmp/vemo-live.XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("no temporary directory");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "cannot remove %s\n", path_.c_str());
}

}  // namespace live
