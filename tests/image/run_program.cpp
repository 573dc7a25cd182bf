/*
 * Starts programs with fork and execv and waits for them to end. Standard streams are redirected
 * in the child, between the two calls, so the test's own stay as they were. Output goes to
 * temporary files, not pipes, so a child that writes a lot cannot block while the parent waits.
 * Failures in the parent throw; in the child they become exit status 126 or 127.
 */
#include "run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace fixture {

namespace {

std::vector<char*> argumentsOf(const std::string& program, const std::vector<std::string>& args) {
    // The pointers refer to the caller's strings, which must outlive the vector. execv needs the
    // closing null pointer.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

int exitStatus(const std::string& program, pid_t child) {
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        throw std::runtime_error("cannot run " + program);
    // A child ended by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& input, int standardOutput) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int in = open(input.c_str(), O_RDONLY);
    if (!out || !err || in < 0)
        throw std::runtime_error("cannot prepare the streams of " + program);
    std::vector<char*> argv = argumentsOf(program, args);

    // Empties the stdio buffers first; otherwise the child would inherit a copy of any pending
    // output.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int outFd = standardOutput >= 0 ? standardOutput : fileno(out);
        if (dup2(in, 0) < 0 || dup2(outFd, 1) < 0 || dup2(fileno(err), 2) < 0)
            _exit(126);
        execv(program.c_str(), argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and buffers copied from
        // the test.
        _exit(127);
    }
    close(in);
    int status = exitStatus(program, child);
    Outcome outcome{contentOf(out), contentOf(err), status};
    std::fclose(out);
    std::fclose(err);
    return outcome;
}

long inputReadBy(const std::string& program, const std::vector<std::string>& args,
                 const std::string& input, int* status) {
    int in = open(input.c_str(), O_RDONLY);
    if (in < 0)
        throw std::runtime_error("cannot open " + input);
    std::vector<char*> argv = argumentsOf(program, args);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        if (dup2(in, 0) < 0 || dup2(quiet, 1) < 0 || dup2(quiet, 2) < 0)
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    *status = exitStatus(program, child);
    // Descriptor 0 in the child is a duplicate of in and shares its offset, which stays where the
    // child left it.
    long offset = long(lseek(in, 0, SEEK_CUR));
    close(in);
    return offset;
}

}  // namespace fixture
