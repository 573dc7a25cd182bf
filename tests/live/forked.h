// A fork of the test that sets itself up as a test needs and stays until
// the test is done with it.
#ifndef VEMO_TEST_FORKED_H
#define VEMO_TEST_FORKED_H

#include <sys/types.h>

#include <functional>
#include <string>

namespace live {

class Forked {
public:
    // The child runs setup, which may put a message for the test in
    // *message (or exec a program, which counts as ready), and returns
    // false when it failed; then it runs afterwards (by default: waits to
    // be killed). Throws when the child does not get ready.
    explicit Forked(const std::function<bool(std::string* message)>& setup,
                    const std::function<void()>& afterwards = nullptr);
    ~Forked();
    Forked(const Forked&) = delete;
    Forked& operator=(const Forked&) = delete;

    pid_t pid() const { return pid_; }
    // For what the child starts (a child of its own, a thread with a table
    // of its own) before it is ready: lets go of the pipe it says so on,
    // which it would otherwise hold as its own open file.
    static void closeReadyPipe();
    const std::string& message() const { return message_; }

private:
    void stop();

    pid_t pid_ = -1;
    std::string message_;
};

}  // namespace live

#endif
