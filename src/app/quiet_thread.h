// A detached thread that takes no signal: the signals sent to the program
// go to its main thread, whose waits they are to end (SIGINT, SIGTERM
// during a watch).
#ifndef VEMO_QUIET_THREAD_H
#define VEMO_QUIET_THREAD_H

#include <functional>

namespace vemo {

// Starts work on such a thread; std::system_error where none can be.
void startQuietThread(std::function<void()> work);

}  // namespace vemo

#endif
