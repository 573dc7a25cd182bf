// FILE operands examined without waiting on a filesystem's server: a
// network or FUSE filesystem whose server has died holds every call that
// reaches it, and the question about it is asked most then.
#ifndef VEMO_OPERAND_EXAMINATION_H
#define VEMO_OPERAND_EXAMINATION_H

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "file_question.h"

namespace vemo {

struct ExaminedOperand {
    FileQuestion question;
    // Why it could not be examined, where it was not asked otherwise.
    std::string error;
    // Where it was asked by its path text (or, for a filesystem, by the
    // mount table) because its filesystem did not answer: one line saying
    // which; else empty.
    std::string unanswered;
};

// Operands examined all at once, each by examineFile, and with filesystems
// askFilesystem(mount, ...), on a thread of its own, and waited for until a
// second after the first began: several operands on dead filesystems take
// a second in all. When the filesystem does not answer in that time, or is
// no longer connected, the operand is asked by its path text, or with
// mount (or at a mount point) as the filesystem the mount table says holds
// it. A waiting thread is left behind: the program's exit ends it.
class OperandExaminations {
public:
    // Begins examining argument; the number to take its answer by.
    std::size_t start(const std::string& argument, bool mount, bool filesystems);
    ExaminedOperand take(std::size_t number);

private:
    struct Started;
    std::vector<std::shared_ptr<Started>> started_;
    std::chrono::steady_clock::time_point deadline_;
};

// Ends the program with status where an examination is still held by its
// filesystem: without the exit handlers, which would wait on that thread
// (a leak checker stops every thread first). Else returns status.
int endLeavingHeldExaminations(int status);

}  // namespace vemo

#endif
