// The same work on several threads at once, for the parts of a snapshot
// that wait on the kernel: each thread takes items until none is left.
#ifndef VEMO_LINUX_WORKER_THREADS_H
#define VEMO_LINUX_WORKER_THREADS_H

#include <cstddef>
#include <functional>

namespace vemo {
namespace linuxhost {

// Threads worth starting on this machine.
unsigned usefulThreads();

// Runs work on the calling thread and on up to threads - 1 more, and
// returns when all have returned. Threads that cannot be started are done
// without.
void runOnThreads(const std::function<void()>& work, std::size_t threads);

// Runs beside on another thread while work runs on this one, and returns
// when both have; where no thread can be started, beside runs after work.
void runBeside(const std::function<void()>& beside, const std::function<void()>& work);

// Runs share(k) once for each k below shares, on up to shares threads;
// a share whose thread could not be started is done by another.
void forEachShare(std::size_t shares, const std::function<void(std::size_t)>& share);

}  // namespace linuxhost
}  // namespace vemo

#endif
