#include "change_runs.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "change_output.h"
#include "changes.h"
#include "linux_lines.h"
#include "open_counts.h"
#include "write_errors.h"
#include "answer_json.h"

namespace vemo {

namespace {

// The signal that asked the watch to stop, or 0.
volatile sig_atomic_t stopRequested = 0;
// Whether a snapshot is being taken: one of a large machine takes seconds,
// too long to wait for once a stop is asked.
volatile sig_atomic_t collecting = 0;

void requestStop(int signal) {
    stopRequested = signal;
    if (collecting) {
        // Ended by the signal once this handler returns, without the last
        // lines.
        struct sigaction fallback;
        std::memset(&fallback, 0, sizeof fallback);
        fallback.sa_handler = SIG_DFL;
        sigaction(signal, &fallback, nullptr);
        raise(signal);
    }
}

// Takes one snapshot, or ends by a stop asked meanwhile.
bool collectOrStop(SnapshotSource& source, SnapshotModel* model, std::string* error) {
    collecting = 1;
    if (stopRequested)
        endBySignal(stopRequested);
    bool collected = source.collect(model, error);
    collecting = 0;
    return collected;
}

void write(const SnapshotModel& before, const SnapshotModel& after, const Question& question,
           const ChangeRun& run, const std::string& stamp, std::FILE* out) {
    std::vector<Change> shown = shownChanges(before, after, changesBetween(before, after), question);
    // What this run itself opens to take a snapshot is no one's business.
    const std::uint32_t self = std::uint32_t(getpid());
    shown.erase(std::remove_if(shown.begin(), shown.end(),
                               [&](const Change& change) {
                                   const ModelProcess& process =
                                       (change.earlier() ? before : after).processes[change.process];
                                   return process.pid == self || process.ppid == self;
                               }),
                shown.end());
    if (run.json) {
        writeChangesJson(before, after, shown, stamp, out);
        return;
    }
    writeChangesText(before, after, shown, stamp, out);
}

// 0 once written; a reader that went away ends the run quietly, as a
// pipe into head expects.
int outputStatus(const char* program, std::FILE* out, std::FILE* err, bool* ended) {
    // Flushing first brings out errors of buffered lines now, so that a watch ends in the interval
    // where its output failed.
    std::fflush(out);
    noteWrite(out);
    int error = writeFailure(out);
    if (error == 0)
        return 0;
    *ended = true;
    if (error == EPIPE)
        return 0;
    std::fprintf(err, "%s: cannot write to standard output: %s\n", program, std::strerror(error));
    return 1;
}

std::string timeStamp() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    localtime_r(&now.tv_sec, &local);
    char text[40];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    char millis[24];
    // The division drops the rest: 7,999,999 ns is written as .007.
    std::snprintf(millis, sizeof millis, ".%03ld", long(now.tv_nsec / 1000000));
    return std::string(text) + millis;
}

// Sleeps, unless a stop is asked for meanwhile; false then.
bool waitFor(double seconds) {
    timespec wait;
    wait.tv_sec = time_t(seconds);
    wait.tv_nsec = long((seconds - double(wait.tv_sec)) * 1e9);
    // The signals held off until the wait begins, which lets them in at
    // once: one that came after the test and before the wait would
    // otherwise be slept through. Only this thread takes them: the others
    // left running hold them off for good.
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (!stopRequested) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        double left = seconds - (double(now.tv_sec - start.tv_sec) +
                                 double(now.tv_nsec - start.tv_nsec) / 1e9);
        if (left <= 0)
            break;
        wait.tv_sec = time_t(left);
        wait.tv_nsec = long((left - double(wait.tv_sec)) * 1e9);
        if (ppoll(nullptr, 0, &wait, &before) == 0)
            break;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return !stopRequested;
}

void writeGrowth(const OpenCounts& first, const SnapshotModel& last, const Question& question,
                 const ChangeRun& run, std::FILE* out) {
    std::vector<Growth> grew;
    for (const auto& [identity, count] : openCounts(last, question)) {
        auto was = first.find(identity);
        if (was != first.end() && count > was->second)
            grew.push_back(Growth{identity.pid, std::uint32_t(count - was->second)});
    }
    std::sort(grew.begin(), grew.end(), [](const Growth& a, const Growth& b) {
        return a.grew != b.grew ? a.grew > b.grew : a.pid < b.pid;
    });
    if (run.json) {
        writeGrowthJson(grew, out);
        return;
    }
    writeGrowthText(grew, out);
}

}  // namespace

void endBySignal(int signal) {
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

// Large blocks are mapped and unmapped whole, so that a watch's size stays
// that of two snapshots however long it runs: the allocator would
// otherwise raise its threshold as they are freed and keep them, in pieces,
// in each reader thread's arena.
void mapLargeBlocks() {
#ifdef __GLIBC__
    // Setting the threshold by hand also turns off glibc's own adjustment of it.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

int writeChangesSince(const SnapshotModel& before, const SnapshotModel& after,
                      const Question& question, const ChangeRun& run, std::FILE* out,
                      std::FILE* err) {
    if (before.convention != after.convention) {
        std::fprintf(err, "%s: the snapshots are of two systems, OS/2 and Linux: they cannot be "
                          "compared\n", run.program);
        return 2;
    }
    const Machines machines = machinesOf(before, after);
    if (machines != Machines::Same) {
        auto shown = [](const SnapshotModel& model, TextRef ref) {
            std::string text;
            appendEscaped(&text, model.bytesOf(ref), ref.length);
            return text;
        };
        std::string which = machines == Machines::TwoHosts
                                ? "two hosts, " + shown(before, before.host) + " and " +
                                      shown(after, after.host)
                                : before.host.present() ? "two boots of " + shown(before, before.host)
                                                        : "two boots of one host";
        std::fprintf(err, "%s: the snapshots are of %s: every process of the first ended and "
                          "every one of the second started\n", run.program, which.c_str());
    }
    signal(SIGPIPE, SIG_IGN);
    write(before, after, question, run, "", out);
    bool ended = false;
    return outputStatus(run.program, out, err, &ended);
}

int watchChanges(SnapshotSource& source, const Question& question, const ChangeRun& run,
                 std::FILE* out, std::FILE* err) {
    struct sigaction stop;
    std::memset(&stop, 0, sizeof stop);
    stop.sa_handler = requestStop;
    // A write held up by a full pipe goes on after the handler.
    stop.sa_flags = SA_RESTART;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    mapLargeBlocks();
    SnapshotModel before, after;
    std::string error;
    if (!collectOrStop(source, &before, &error)) {
        std::fprintf(err, "%s: %s\n", run.program, error.c_str());
        return 1;
    }
    const OpenCounts first = openCounts(before, question);
    bool ended = false;
    for (std::uint64_t interval = 0; !ended && (run.count == 0 || interval < run.count); ++interval) {
        if (!waitFor(run.seconds))
            break;
        if (!collectOrStop(source, &after, &error)) {
            std::fprintf(err, "%s: %s\n", run.program, error.c_str());
            return 1;
        }
        write(before, after, question, run, timeStamp(), out);
        if (int status = outputStatus(run.program, out, err, &ended))
            return status;
        std::swap(before, after);
        // Only the last snapshot is kept while the next is waited for.
        after = SnapshotModel();
    }
    if (ended)
        return 0;
    writeGrowth(first, before, question, run, out);
    int status = outputStatus(run.program, out, err, &ended);
    if (stopRequested)
        endBySignal(stopRequested);
    return status;
}

}  // namespace vemo
