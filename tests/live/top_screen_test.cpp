// vemo --top in a real terminal: a detached tmux session of 80x24 on a
// server of the test's own, its screen read back with capture-pane, beside
// a child that opens descriptors steadily.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "live_support.h"

namespace {

// A shell word of text, in single quotes.
std::string shellWord(const std::string& text) {
    std::string word = "'";
    for (char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::string output(const std::string& command) {
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

class TopScreen : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "tmux is not installed";
        char scratch[] = "/tmp/vemo-top-XXXXXX";
        ASSERT_NE(mkdtemp(scratch), nullptr);
        scratch_ = scratch;
        leaked_ = scratch_ + "/leaked";
        socket_ = scratch_ + "/tmux";
        std::FILE* file = std::fopen(leaked_.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        // Five descriptors every 50 ms, up to a few hundred: the growth
        // no other process on the machine keeps up.
        leaker_ = fork();
        ASSERT_GE(leaker_, 0);
        if (leaker_ == 0) {
            for (int i = 0; i < 120; ++i) {
                for (int k = 0; k < 5; ++k)
                    open(leaked_.c_str(), O_RDONLY);
                usleep(50000);
            }
            for (;;)
                pause();
        }
    }

    void TearDown() override {
        if (!socket_.empty())
            output("tmux -S " + shellWord(socket_) + " kill-server 2>/dev/null");
        if (leaker_ > 0) {
            kill(leaker_, SIGKILL);
            waitpid(leaker_, nullptr, 0);
        }
        if (!scratch_.empty())
            output("rm -rf " + shellWord(scratch_));
    }

    std::string tmux(const std::string& arguments) {
        return output("tmux -S " + shellWord(socket_) + " " + arguments + " 2>&1");
    }

    // Starts vemo --top in a shell that says before and after, and how it
    // ended.
    void start() {
        std::string top = std::string(VEMO_PROGRAM) + " --top --interval 0.5";
        if (const char* reader = live::testReader())
            top += std::string(" --reader=") + reader;
        // The shell leaves SIGINT to the view, and says how it ended.
        const std::string shell = "trap '' INT; echo before the view; " + top + "; echo \"view ended $?\"; exec sleep 120";
        tmux("-f /dev/null new-session -d -s top -x 80 -y 24 " + shellWord("sh -c " + shellWord(shell)));
    }

    std::vector<std::string> screen() { return linesOf(tmux("capture-pane -p -t top")); }

    // Waits until the screen shows what wanted looks for, up to seconds;
    // the last screen read.
    std::vector<std::string> waitFor(const std::function<bool(const std::vector<std::string>&)>& wanted,
                                     double seconds = 10) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::vector<std::string> shown = screen();
        while (!wanted(shown) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            shown = screen();
        }
        return shown;
    }

    static bool shows(const std::vector<std::string>& lines, const std::string& text) {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Whether the process rows begin with the leaker's, grown since the
    // view began.
    bool leakerOnTop(const std::vector<std::string>& lines) const {
        return lines.size() > 2 && lines[0].find("vemo --top") == 0 &&
               std::atol(lines[2].c_str()) == leaker_ && lines[2].find(" +") != std::string::npos;
    }

    std::string dump(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }

    // The view has ended with text, and the shell's screen is back.
    void expectEnded(const std::string& text) {
        std::vector<std::string> shown = waitFor([&](const std::vector<std::string>& s) { return shows(s, text); });
        EXPECT_TRUE(shows(shown, text)) << dump(shown);
        EXPECT_TRUE(shows(shown, "before the view")) << dump(shown);
        EXPECT_FALSE(shows(shown, "vemo --top")) << dump(shown);
        EXPECT_EQ(tmux("display-message -p -t top '#{alternate_on}'"), "0\n");
    }

    pid_t leaker_ = -1;
    std::string scratch_, leaked_, socket_;
};

TEST_F(TopScreen, ALeakRisesOpensAndIsFoundThenQQuits) {
    start();
    std::vector<std::string> shown = waitFor([&](const std::vector<std::string>& s) { return leakerOnTop(s); });
    ASSERT_TRUE(leakerOnTop(shown)) << dump(shown);
    EXPECT_EQ(shown.size(), 24u);
    EXPECT_EQ(tmux("display-message -p -t top '#{alternate_on}'"), "1\n");

    // Enter opens the top row's process: its files, and what it opened.
    tmux("send-keys -t top Enter");
    const std::string opened = "PID " + std::to_string(leaker_);
    shown = waitFor([&](const std::vector<std::string>& s) { return shows(s, opened) && shows(s, leaked_); });
    EXPECT_TRUE(shows(shown, opened)) << dump(shown);
    EXPECT_TRUE(shows(shown, leaked_)) << dump(shown);

    // Escape goes back; / finds the file's holder.
    tmux("send-keys -t top Escape");
    waitFor([&](const std::vector<std::string>& s) { return shows(s, "COMMAND") && !shows(s, opened); });
    tmux("send-keys -t top / " + shellWord(leaked_) + " Enter");
    shown = waitFor([&](const std::vector<std::string>& s) {
        return shows(s, "Holders of " + leaked_) && shows(s, std::to_string(leaker_) + " ");
    });
    EXPECT_TRUE(shows(shown, "Holders of " + leaked_)) << dump(shown);
    EXPECT_TRUE(shows(shown, std::to_string(leaker_) + " ")) << dump(shown);

    tmux("send-keys -t top q");
    expectEnded("view ended 0");
}

TEST_F(TopScreen, FollowsAResize) {
    start();
    std::vector<std::string> shown = waitFor([&](const std::vector<std::string>& s) { return shows(s, "COMMAND"); });
    ASSERT_TRUE(shows(shown, "COMMAND")) << dump(shown);
    tmux("resize-window -t top -x 100 -y 30");
    // The title bar spans the new width, and the keys line is the new last.
    shown = waitFor([&](const std::vector<std::string>& s) {
        return s.size() == 30 && s[29].find("q quit") == 0;
    });
    ASSERT_EQ(shown.size(), 30u) << dump(shown);
    EXPECT_EQ(shown[29].find("q quit"), 0u) << dump(shown);
    tmux("send-keys -t top q");
    expectEnded("view ended 0");
}

TEST_F(TopScreen, ControlCEndsItByTheSignal) {
    start();
    std::vector<std::string> shown = waitFor([&](const std::vector<std::string>& s) { return shows(s, "COMMAND"); });
    ASSERT_TRUE(shows(shown, "COMMAND")) << dump(shown);
    tmux("send-keys -t top C-c");
    expectEnded("view ended 130");
}

}  // namespace
