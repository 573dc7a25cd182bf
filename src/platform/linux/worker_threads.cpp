#include "worker_threads.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vemo {
namespace linuxhost {
namespace {

// However many CPUs there are: the work is mostly the kernel's, and a
// report should not take the whole machine.
const unsigned MOST_THREADS = 4;

// What the caller waits on: the helpers it handed work to that are not
// done yet.
struct Pending {
    std::mutex lock;
    std::condition_variable done;
    std::size_t left = 0;

    void finishOne() {
        std::lock_guard<std::mutex> hold(lock);
        if (--left == 0)
            done.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> hold(lock);
        done.wait(hold, [&] { return left == 0; });
    }
};

// Threads kept parked between snapshots: a watch takes one every interval,
// and threads started anew each time would each grow their stacks and heap
// again. A thread is started only when none is idle, so the pool is as
// large as the most work ever run at once.
class Pool {
public:
    // earlier: the pool of the process this one was forked from, whose
    // threads this one does not have; kept where a leak check finds it.
    Pool(pid_t owner, Pool* earlier) : owner_(owner), earlier_(earlier) {}

    // Hands work to an idle thread, or to a new one; false where no thread
    // could be started.
    bool start(const std::function<void()>* work, Pending* pending) {
        std::lock_guard<std::mutex> hold(lock_);
        if (idle_ == jobs_.size()) {
            try {
                std::thread(&Pool::serve, this).detach();
            } catch (const std::system_error&) {
                return false;
            }
            ++idle_;
        }
        jobs_.push_back(Job{work, pending});
        ready_.notify_one();
        return true;
    }

    pid_t owner() const { return owner_; }
    const Pool* earlier() const { return earlier_; }

private:
    struct Job {
        const std::function<void()>* work;
        Pending* pending;
    };

    void serve() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            ready_.wait(hold, [&] { return !jobs_.empty(); });
            Job job = jobs_.front();
            jobs_.pop_front();
            --idle_;
            hold.unlock();
            (*job.work)();
            job.pending->finishOne();
            hold.lock();
            ++idle_;
        }
    }

    const pid_t owner_;
    Pool* const earlier_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    std::size_t idle_ = 0;  // threads waiting for a job, or about to take one
};

// The pool of this process. A child forked from it has none of its
// threads, and starts a pool of its own; the pools live as long as the
// process, their threads parked.
Pool& pool() {
    static std::mutex lock;
    static Pool* current = nullptr;
    std::lock_guard<std::mutex> hold(lock);
    const pid_t self = getpid();
    if (!current || current->owner() != self)
        current = new Pool(self, current);
    return *current;
}

// Runs work on count helpers and on this thread; returns when all have.
// Returns how many helpers ran it.
std::size_t runWithHelpers(const std::function<void()>& work, std::size_t count,
                           const std::function<void()>& mine) {
    Pending pending;
    Pool& threads = pool();
    std::size_t started = 0;
    for (; started < count; ++started) {
        {
            std::lock_guard<std::mutex> hold(pending.lock);
            ++pending.left;
        }
        if (!threads.start(&work, &pending)) {
            std::lock_guard<std::mutex> hold(pending.lock);
            --pending.left;
            break;
        }
    }
    mine();
    pending.wait();
    return started;
}

}  // namespace

unsigned usefulThreads() {
    // hardware_concurrency may return 0 when the count is unknown, and the result must still be at
    // least 1.
    return std::min(std::max(1u, std::thread::hardware_concurrency()), MOST_THREADS);
}

void runOnThreads(const std::function<void()>& work, std::size_t threads) {
    runWithHelpers(work, threads > 1 ? threads - 1 : 0, work);
}

void runBeside(const std::function<void()>& beside, const std::function<void()>& work) {
    if (runWithHelpers(beside, 1, work) == 0)
        beside();
}

void forEachShare(std::size_t shares, const std::function<void(std::size_t)>& share) {
    std::atomic<std::size_t> next(0);
    runOnThreads(
        [&]() {
            // next++ gives each index to one thread; with 3 shares, whoever draws 3 or more stops.
            for (std::size_t k = next++; k < shares; k = next++)
                share(k);
        },
        shares);
}

}  // namespace linuxhost
}  // namespace vemo
