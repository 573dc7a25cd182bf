// FILE operands examined without waiting on a filesystem's server: a
// network or FUSE filesystem whose server has died holds every call that
// reaches it, and the question about it is asked most then.
#ifndef VEMO_OPERAND_EXAMINATION_H
#define VEMO_OPERAND_EXAMINATION_H

#include <string>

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

// examineFile, and with filesystems askFilesystem(mount, ...), on a thread
// of their own, waited for at most a second. When the filesystem does not
// answer in that time, or is no longer connected, the operand is asked by
// its path text, or with mount (or at a mount point) as the filesystem the
// mount table says holds it. The waiting thread is left behind: the
// program's exit ends it.
ExaminedOperand examineOperand(const std::string& argument, bool mount, bool filesystems);

// Ends the program with status where an examination is still held by its
// filesystem: without the exit handlers, which would wait on that thread
// (a leak checker stops every thread first). Else returns status.
int endLeavingHeldExaminations(int status);

}  // namespace vemo

#endif
