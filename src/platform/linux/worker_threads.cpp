/*
 * Runs work on a handful of threads and joins the helpers before returning, so the work may use
 * the caller's locals by reference. forEachShare rests on runOnThreads and deals out indices from
 * one shared counter.
 */
#include "worker_threads.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace vemo {
namespace linuxhost {
namespace {

// However many CPUs there are: the work is mostly the kernel's, and a
// report should not take the whole machine.
const unsigned MOST_THREADS = 4;

}  // namespace

unsigned usefulThreads() {
    // hardware_concurrency may return 0 when the count is unknown, and the result must still be at
    // least 1.
    return std::min(std::max(1u, std::thread::hardware_concurrency()), MOST_THREADS);
}

void runOnThreads(const std::function<void()>& work, std::size_t threads) {
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
}

void runBeside(const std::function<void()>& beside, const std::function<void()>& work) {
    std::thread helper;
    try {
        helper = std::thread(beside);
    } catch (const std::system_error&) {
    }
    work();
    if (helper.joinable())
        helper.join();
    else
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
