/*
 * Examines operands on threads of their own, so that a filesystem that never answers cannot hold
 * the caller. Calls to start hand out numbers, and take waits for one answer until a deadline
 * shared by the whole batch, then falls back to the path text and the mount table. Thread and
 * caller share an Examination under its lock. A count of unfinished examinations tells
 * endLeavingHeldExaminations, called last, how the program may end.
 */
#include "operand_examination.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>

#include "linux/asked_files.h"
#include "linux_lines.h"
#include "quiet_thread.h"

namespace vemo {

namespace {

// A healthy filesystem answers well within it; the whole answer is still
// given within two seconds when one does not.
const std::chrono::seconds PATIENCE(1);

// What the examining thread hands back; it outlives the wait when the
// thread is held.
struct Examination {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    FileQuestion question;
    std::string error;
    int cause = 0;
};

// Examinations begun and not yet finished, over all OperandExaminations objects.
std::atomic<int> heldExaminations(0);

std::string escaped(const std::string& text) {
    std::string shown;
    appendEscaped(&shown, text.data(), text.size());
    return shown;
}

}  // namespace

struct OperandExaminations::Started {
    std::shared_ptr<Examination> examination;
    std::string argument;
    bool mount;
    bool filesystems;
};

std::size_t OperandExaminations::start(const std::string& argument, bool mount,
                                       bool filesystems) {
    // Only the first start sets the deadline: an operand started 0.3 seconds later has 0.7 seconds
    // left.
    if (started_.empty())
        deadline_ = std::chrono::steady_clock::now() + PATIENCE;
    auto examination = std::make_shared<Examination>();
    started_.push_back(std::make_shared<Started>(Started{examination, argument, mount, filesystems}));
    // Raised before the thread exists, so that the thread's own decrement cannot come first.
    ++heldExaminations;
    // Captured by value: a held thread may outlive both take and this object, and its shared
    // pointer keeps the Examination alive.
    auto examine = [examination, argument, mount, filesystems] {
        std::string error;
        int cause = 0;
        // Run without the lock, since take must get the lock back to give up at the deadline.
        FileQuestion question = examineFile(argument, &error, &cause);
        if (filesystems)
            askFilesystem(mount, &question);
        std::lock_guard<std::mutex> held(examination->lock);
        examination->question = std::move(question);
        examination->error = std::move(error);
        examination->cause = cause;
        examination->done = true;
        examination->finished.notify_one();
        // Still under the lock, so whoever sees done also finds the count lowered.
        --heldExaminations;
    };
    // Where no thread can be had, examined here, waited on as it takes.
    try {
        startQuietThread(examine);
    } catch (const std::system_error&) {
        // Done is then set before take is called, which returns at once even past the deadline.
        examine();
    }
    return started_.size() - 1;
}

ExaminedOperand OperandExaminations::take(std::size_t number) {
    const Started& started = *started_.at(number);
    const std::shared_ptr<Examination>& examination = started.examination;
    const std::string& argument = started.argument;
    const bool mount = started.mount, filesystems = started.filesystems;
    ExaminedOperand operand;
    std::string why;
    {
        std::unique_lock<std::mutex> held(examination->lock);
        // The predicate is tested first and again at the deadline, so an early answer is not
        // missed.
        bool done = examination->finished.wait_until(held, deadline_, [&] { return examination->done; });
        // Other failures are real answers and go back with their error text; ENOTCONN alone is
        // treated like silence.
        if (done && examination->cause != ENOTCONN) {
            operand.question = examination->question;
            operand.error = examination->error;
            return operand;
        }
        why = done ? "is no longer connected" : "did not answer within a second";
    }

    // Asked by what this machine knows without the filesystem: the path's
    // text, and the mount table.
    operand.question = questionByPath(argument);
    MountedFilesystem holder;
    const bool known = mountHolding(operand.question.path, &holder);
    const std::string where = known ? "the filesystem at " + escaped(holder.point) + " (" +
                                          escaped(holder.type) + ")"
                                    : "its filesystem";
    // With filesystems set, an operand equal to the mount point is asked as the filesystem; a file
    // below it needs mount for that.
    if (known && filesystems && (mount || holder.point == operand.question.path)) {
        operand.question.filesystem = true;
        operand.question.identity.known = true;
        operand.question.identity.device = holder.device;
        operand.unanswered = where + " " + why + "; asked of that filesystem by the mount table";
    } else {
        operand.unanswered = where + " " + why + "; asked by its path alone";
    }
    return operand;
}

int endLeavingHeldExaminations(int status) {
    if (heldExaminations == 0)
        return status;
    // _exit does not flush stdio buffers, so output still waiting there would be lost.
    std::fflush(nullptr);
    _exit(status);
}

}  // namespace vemo
