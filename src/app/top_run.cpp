/*
 * Runs the live view: sets up curses and the signal handlers, then draws, waits for keys and takes
 * snapshots in turn until a quit key, a signal or a failed snapshot. The handlers and the loop
 * share stopRequested, collecting and a pipe that wakes the wait. Between snapshots a stop signal
 * only leaves its number and wakes the loop, and runTop closes curses; during one, the handler
 * restores the terminal itself. The saved modes, the leave strings and the pipe must therefore be
 * ready before the handlers are installed.
 */
#include "top_run.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <term.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "change_runs.h"
#include "top_keys.h"
#include "top_screen.h"
#include "top_search.h"
#include "top_view.h"

namespace vemo {

namespace {

// The number of the signal that asked for the stop, 0 while none has, so that the program can end
// by that same signal.
volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t collecting = 0;
// Written by the handlers, so that the wait for keys ends whichever thread
// took the signal.
int wakeRead = -1, wakeWrite = -1;
// The SIGWINCH action in place before ours, which resized passes the signal on to.
struct sigaction cursesResize;

// What gives the terminal back from within a handler: the modes it had,
// and the strings that leave the alternate screen and show the cursor.
termios savedModes;
// False where the modes could not be read; the handler then leaves them alone.
bool haveModes = false;
// Filled in advance, since a handler may write bytes but not look up terminfo.
char leaveScreen[128];
std::size_t leaveLength = 0;

// The pipe does not block: when it is full the byte is dropped, which loses nothing, as the bytes
// already in it make poll return.
void wake() {
    if (wakeWrite >= 0) {
        char byte = 0;
        ssize_t unused = ::write(wakeWrite, &byte, 1);
        (void)unused;
    }
}

// Keeps to write and tcsetattr, which may be called in a signal handler; endwin may not.
void restoreFromHandler() {
    ssize_t unused = ::write(STDOUT_FILENO, leaveScreen, leaveLength);
    (void)unused;
    if (haveModes)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
}

void requestStop(int signal) {
    stopRequested = signal;
    // A snapshot of a large machine takes seconds: too long to wait for.
    if (collecting) {
        restoreFromHandler();
        endBySignal(signal);
    }
    wake();
}

void resized(int signal) {
    // SIG_DFL and SIG_IGN are markers, not functions that can be called.
    if (cursesResize.sa_handler != SIG_DFL && cursesResize.sa_handler != SIG_IGN)
        cursesResize.sa_handler(signal);
    wake();
}

// Call after newterm, so that the SIGWINCH action saved here is the one curses installed.
void catchSignals() {
    struct sigaction stop;
    std::memset(&stop, 0, sizeof stop);
    stop.sa_handler = requestStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    // The library's own handler marks the resize for its next key.
    struct sigaction resize = stop;
    resize.sa_handler = resized;
    // Many system calls cut off by a resize then go on by themselves; the stop signals carry no
    // such flag.
    resize.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &resize, &cursesResize);
}

// Needs newterm first, which loads the terminal's terminfo entry. sgr0 ends any colour or bold
// left on.
void noteLeaveStrings() {
    std::string text;
    for (const char* name : {"sgr0", "cnorm", "rmcup"}) {
        const char* value = tigetstr(const_cast<char*>(name));
        // Null stands for a capability the terminal lacks, -1 for a name that is no string
        // capability.
        if (value && value != reinterpret_cast<const char*>(-1))
            text += value;
    }
    leaveLength = std::min(text.size(), sizeof leaveScreen);
    std::memcpy(leaveScreen, text.data(), leaveLength);
}

// For intervals: setting the system's clock does not make it jump.
double monotonic() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double wallClock() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Waits for a key or a signal, at most seconds (forever when negative).
void waitForKey(double seconds) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    // Rounded up, so that poll does not wake just short of the time and spin: 0.0105 s gives 10.5
    // + 0.999, cut to 11 ms. The cap of a day keeps the product within an int.
    const int timeout = seconds < 0 ? -1 : int(std::min(seconds, 86400.0) * 1000 + 0.999);
    if (poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN)) {
        char drained[64];
        // Emptied so that the next poll sleeps again; read fails once nothing is left, as the pipe
        // does not block.
        while (::read(wakeRead, drained, sizeof drained) > 0) {
        }
    }
}

// The loop and the keys it takes. latest_ is the snapshot the view last took in: the next one is
// compared with it, and opening a process or searching reads it.
class TopLoop {
public:
    TopLoop(SnapshotSource& source, const Question& question, double seconds)
        : source_(source), view_(question, std::uint32_t(getpid())), seconds_(seconds) {
        state_.seconds = seconds;
    }

    // 0 after q; 1 with error_ where a snapshot fails.
    int run() {
        state_.reading = true;
        drawTopScreen(view_, state_);
        if (!collect(&latest_))
            return 1;
        view_.start(latest_, wallClock());
        state_.reading = false;
        double next = monotonic() + seconds_;
        while (!stopRequested) {
            drawTopScreen(view_, state_);
            // While paused no snapshot is due, so only a key or signal ends the wait. A time
            // already past gives 0, and poll just looks.
            waitForKey(view_.paused() ? -1 : std::max(0.0, next - monotonic()));
            if (stopRequested)
                break;
            // getch does not wait here (nodelay), so ERR means that the keys typed so far are used
            // up.
            for (int key; (key = getch()) != ERR;)
                if (!take(key))
                    return 0;
            if (view_.paused() || monotonic() < next)
                continue;
            const double due = next;
            // Judged by the last snapshot: a quick one would make the sign flicker.
            if (lastTook_ > 0.2) {
                state_.reading = true;
                drawTopScreen(view_, state_);
            }
            const double began = monotonic();
            SnapshotModel after;
            if (!collect(&after))
                return 1;
            const double shown = monotonic();
            lastTook_ = shown - began;
            state_.reading = false;
            // Late once a snapshot comes a good part of an interval after
            // its time: the screen says so rather than pass for fresh.
            const double late = shown - due;
            // With a 2 s interval the limit is 0.5 s: a snapshot shown 0.6 s after its time counts
            // as late, one at 0.4 s does not. For intervals below 0.4 s the floor of 0.1 s holds.
            view_.setLate(late >= std::max(0.25 * seconds_, 0.1) ? late : 0);
            view_.advance(latest_, after, wallClock());
            std::swap(latest_, after);
            // Counted from the due time, so that small delays do not add up: due at 10, shown at
            // 10.3, every 2 s, the next is at 12. Shown at 13 it is due at once, and the missed
            // turn is not made up.
            next = std::max(due + seconds_, shown);
        }
        return 0;
    }

    const std::string& error() const { return error_; }

private:
    bool collect(SnapshotModel* model) {
        // Set before stopRequested is read: a signal that comes earlier is seen by the test, a
        // later one is dealt with in requestStop. The other way round, one in between would wait
        // out the whole snapshot.
        collecting = 1;
        if (stopRequested) {
            restoreFromHandler();
            endBySignal(stopRequested);
        }
        const bool collected = source_.collect(model, &error_);
        collecting = 0;
        return collected;
    }

    // False for quit.
    bool take(int key) {
        // While a search is typed, q, ? and the rest are text, not commands.
        if (state_.prompting) {
            search(key);
            return true;
        }
        const TopKey meaning = topKey(key);
        // A resize leaves the message and the help in place; the loop's next turn redraws at the
        // new size.
        if (meaning == TopKey::Resize)
            return true;
        state_.message.clear();
        // With the help up, any other key closes it and does nothing more.
        if (state_.help && meaning != TopKey::Quit) {
            state_.help = false;
            return true;
        }
        // The screen without its title, heading and bottom line, but at least 1, so that the page
        // keys still move on a tiny terminal.
        const long page = std::max(1, LINES - 3);
        switch (meaning) {
        case TopKey::Quit: return false;
        case TopKey::Pause: view_.togglePause(); break;
        case TopKey::Sort: view_.cycleSort(); break;
        case TopKey::Up: view_.moveBy(-1); break;
        case TopKey::Down: view_.moveBy(1); break;
        case TopKey::PageUp: view_.moveBy(-page); break;
        case TopKey::PageDown: view_.moveBy(page); break;
        case TopKey::Home: view_.moveBy(-0x7FFFFFFFL); break;
        case TopKey::End: view_.moveBy(0x7FFFFFFFL); break;
        case TopKey::Open: view_.open(latest_); break;
        case TopKey::Back: view_.back(); break;
        case TopKey::Search:
            state_.prompting = true;
            state_.typed.clear();
            break;
        case TopKey::Help: state_.help = true; break;
        case TopKey::Resize:
        case TopKey::None: break;
        }
        return true;
    }

    void search(int key) {
        // Terminals differ in which code their erase key sends, so all three are taken.
        const int ESCAPE = 27, DELETE = 127, BACKSPACE = 8;
        if (key == ESCAPE) {
            state_.prompting = false;
        } else if (key == KEY_BACKSPACE || key == DELETE || key == BACKSPACE) {
            if (!state_.typed.empty())
                state_.typed.pop_back();
        } else if (key == '\n' || key == '\r' || key == KEY_ENTER) {
            state_.prompting = false;
            FileQuestion file;
            std::string wrong;
            if (readTopSearch(state_.typed, &file, &wrong))
                view_.search(file, state_.typed, latest_);
            else
                state_.message = wrong;
        } else if (key >= ' ' && key < 256 && key != DELETE && state_.typed.size() < 4096) {
            state_.typed.push_back(char(key));
        }
    }

    SnapshotSource& source_;
    TopView view_;
    double seconds_;
    TopScreenState state_;
    SnapshotModel latest_;
    double lastTook_ = 0;
    std::string error_;
};

}  // namespace

bool topHasTerminal() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

int runTop(SnapshotSource& source, const Question& question, double seconds, std::FILE* err) {
    mapLargeBlocks();
    // Before newterm, as curses takes the character encoding from the locale.
    std::setlocale(LC_ALL, "");
    int wakePipe[2];
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(err, "vemo: %s\n", std::strerror(errno));
        return 1;
    }
    wakeRead = wakePipe[0];
    wakeWrite = wakePipe[1];
    // Before newterm, which changes the modes.
    haveModes = tcgetattr(STDIN_FILENO, &savedModes) == 0;
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen) {
        const char* term = std::getenv("TERM");
        std::fprintf(err, "vemo: --top cannot drive this terminal (TERM=%s)\n", term ? term : "");
        return 2;
    }
    noteLeaveStrings();
    catchSignals();
    // Milliseconds curses waits after an Escape byte for the rest of an arrow key's sequence, so
    // that Escape alone acts quickly.
    set_escdelay(25);
    // Unlike raw, this leaves Ctrl-C raising SIGINT.
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    const char* noColour = std::getenv("NO_COLOR");
    startTopColours(!noColour || !*noColour);
    int status = 0;
    std::string error;
    {
        TopLoop loop(source, question, seconds);
        status = loop.run();
        // Copied out because the loop ends with this block, while the message has to wait until
        // endwin has left the alternate screen.
        error = loop.error();
    }
    endwin();
    delscreen(screen);
    if (status != 0)
        std::fprintf(err, "vemo: %s\n", error.c_str());
    if (stopRequested)
        endBySignal(stopRequested);
    return status;
}

}  // namespace vemo
