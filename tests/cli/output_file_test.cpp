// vemo-capture's output file: what each kind of target becomes, the links
// it may be led through, and the temporary file that nothing leaves behind.
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "output_file.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace {

using fixture::ScratchDir;
using vemo::UCHAR;

// Four bytes, the same as the "new\n" the tests look for. The tests' old content is always
// different, so a file left unwritten cannot pass for a written one.
const std::vector<UCHAR> IMAGE{'n', 'e', 'w', '\n'};

// Lists hidden names too, so a temporary file shows up whatever it is called. The iterator gives
// names in no fixed order, hence the sort: callers compare with lists in sorted order.
std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Follows links, and gives an empty string for a file that cannot be opened. On a FIFO it waits
// for a writer and then reads until the writer closes, which WritesStraightToAFifo relies on.
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The unnamed stream is destroyed at the end of its statement, so the text is in the file before
// the chmod. The chmod is needed because the umask cuts the mode of a new file, and an existing
// file keeps the mode it had.
void writeText(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Uses lstat, so a link is reported as a link and not as the file behind it. The zeroed result
// gives callers defined values to compare when lstat fails.
struct stat statusOf(const std::string& path) {
    struct stat st;
    std::memset(&st, 0, sizeof st);
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// For writes that should succeed: any error text fails the test, whatever is returned. Tests that
// expect a refusal call writeOutputFile themselves to read the message.
bool written(const std::string& name) {
    std::string error;
    bool ok = vemo::writeOutputFile(name, IMAGE, &error);
    EXPECT_EQ(error, "");
    return ok;
}

// A capture lists every process's open files: the file that replaces
// another is for its runner alone, whatever the mode of the one it replaces.
TEST(OutputFile, ReplacesARegularFileWithOneForItsOwnerOnly) {
    ScratchDir dir;
    std::string name = dir.path() + "/moment.qsimage";
    writeText(name, "an older and longer content", 0644);
    ino_t before = statusOf(name).st_ino;
    ASSERT_TRUE(written(name));
    EXPECT_EQ(contentOf(name), "new\n");
    EXPECT_EQ(statusOf(name).st_mode & 07777, 0600u);
    EXPECT_NE(statusOf(name).st_ino, before) << "replaced, not rewritten in place";
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"moment.qsimage"});
}

// A capture lists every process's open files: a new one is for its owner
// alone, whatever the umask, made by its own name or through a dangling link.
TEST(OutputFile, ANewFileIsForItsOwnerOnly) {
    // Mask 0 would expose a file made with wide permissions, such as 0666. Mask 0277 cuts the
    // other way: 0600 asked of the system under it comes out as 0400, so the exact mode has to be
    // set apart from the umask.
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(027), mode_t(0277)}) {
        ScratchDir dir;
        std::string direct = dir.path() + "/moment.qsimage";
        std::string made = dir.path() + "/made.qsimage";
        ASSERT_EQ(symlink("made.qsimage", (dir.path() + "/link").c_str()), 0);
        // The umask belongs to the whole process. It is put back before the ASSERT, which may
        // leave the function and would otherwise pass the changed mask on to later tests.
        mode_t saved = umask(mask);
        bool ok = written(direct) && written(dir.path() + "/link");
        umask(saved);
        ASSERT_TRUE(ok) << std::oct << mask;
        EXPECT_EQ(statusOf(direct).st_mode & 07777, 0600u) << std::oct << mask;
        EXPECT_EQ(statusOf(made).st_mode & 07777, 0600u) << std::oct << mask;
        EXPECT_EQ(contentOf(made), "new\n");
    }
}

// Where /proc cannot say the name of the file a link leads to (an empty
// /proc in a mount namespace of its own), the links are followed by name:
// through a dangling link, a chain and a link to a file, the file is
// written and the links stay, nothing else left behind.
TEST(OutputFile, ThroughLinksWithoutProc) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name, target
        bool fileBefore;  // data/moment.qsimage exists
    };
    const Case cases[] = {
        {"dangling", {{"link", "data/moment.qsimage"}}, false},
        {"chained, absolute", {{"link", "@/second"}, {"second", "data/moment.qsimage"}}, false},
        {"to a file", {{"link", "data/moment.qsimage"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ASSERT_EQ(mkdir((dir.path() + "/data").c_str(), 0755), 0);
        if (c.fileBefore)
            writeText(dir.path() + "/data/moment.qsimage", "an older content", 0644);
        for (const auto& [name, target] : c.links) {
            std::string to = target[0] == '@' ? dir.path() + target.substr(1) : target;
            ASSERT_EQ(symlink(to.c_str(), (dir.path() + "/" + name).c_str()), 0);
        }
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("vemo-test", "/proc", "tmpfs", 0, nullptr) != 0)
                _exit(2);
            std::string error;
            _exit(vemo::writeOutputFile(dir.path() + "/link", IMAGE, &error) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 2)
            GTEST_SKIP() << "no mount namespace of the test's own (not root?)";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(contentOf(dir.path() + "/data/moment.qsimage"), "new\n");
        EXPECT_EQ(statusOf(dir.path() + "/data/moment.qsimage").st_mode & 07777, 0600u);
        EXPECT_EQ(entriesOf(dir.path() + "/data"), std::vector<std::string>{"moment.qsimage"});
        struct stat link;
        ASSERT_EQ(lstat((dir.path() + "/link").c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode));
    }
}

// Root replacing another user's file: the capture is root's, 0600, never
// handed to that user. In a sticky world-writable directory another user's
// file is left as it was, as the kernel refuses the shell's > there; the
// directory owner's file and root's own are replaced.
TEST(OutputFile, AsRootReplacesOnlyWhatTheKernelWouldLetItCreateOver) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make another user's file";
    const uid_t OTHER = 4321;
    const struct {
        const char* name;
        mode_t directoryMode;
        uid_t directoryOwner;
        uid_t fileOwner;
        bool replaced;
    } cases[] = {
        {"another user's file in a private directory", 0755, 0, OTHER, true},
        {"root's own 0644 file in a sticky directory", 01777, 0, 0, true},
        {"another user's 0666 file in a sticky directory", 01777, 0, OTHER, false},
        {"the directory owner's file in a sticky directory", 01777, OTHER, OTHER, true},
        {"another user's file in a sticky directory not world-writable", 01775, 0, OTHER, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::string shared = dir.path() + "/shared";
        ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(chown(shared.c_str(), c.directoryOwner, c.directoryOwner), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.directoryMode), 0);
        std::string name = shared + "/moment.qsimage";
        writeText(name, "old", c.fileOwner ? 0666 : 0644);
        ASSERT_EQ(chown(name.c_str(), c.fileOwner, c.fileOwner), 0);
        const ino_t before = statusOf(name).st_ino;

        std::string error;
        EXPECT_EQ(vemo::writeOutputFile(name, IMAGE, &error), c.replaced);
        struct stat st = statusOf(name);
        if (c.replaced) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(contentOf(name), "new\n");
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_gid, getegid());
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        } else {
            EXPECT_EQ(error, "cannot write " + name +
                                 ": refusing to replace another user's file in a sticky "
                                 "world-writable directory");
            EXPECT_EQ(contentOf(name), "old");
            EXPECT_EQ(st.st_ino, before);
            EXPECT_EQ(st.st_uid, OTHER);
            EXPECT_EQ(st.st_mode & 07777, 0666u);
        }
        EXPECT_EQ(entriesOf(shared), std::vector<std::string>{"moment.qsimage"});
    }
}

// Links, relative and absolute, chained and dangling: the link stays, the
// file it leads to is replaced, or made when missing.
TEST(OutputFile, FollowsSymbolicLinks) {
    ScratchDir dir;
    std::string real = dir.path() + "/data/real.qsimage";
    ASSERT_EQ(mkdir((dir.path() + "/data").c_str(), 0755), 0);
    writeText(real, "old", 0600);
    // "chained" leads to "relative", which leads on to the real file. Relative targets are
    // resolved from the directory of the link, not from the working directory.
    const struct {
        const char* link;
        std::string to;
    } links[] = {{"relative", "data/real.qsimage"},
                 {"absolute", real},
                 {"chained", "relative"},
                 {"dangling", "data/later.qsimage"}};
    for (const auto& l : links)
        ASSERT_EQ(symlink(l.to.c_str(), (dir.path() + "/" + l.link).c_str()), 0);

    for (const auto& l : links) {
        std::string link = dir.path() + "/" + l.link;
        // Puts the old text back for each link, so that "new\n" left by the round before cannot
        // satisfy the check.
        writeText(real, "old", 0600);
        ASSERT_TRUE(written(link)) << l.link;
        EXPECT_TRUE(S_ISLNK(statusOf(link).st_mode)) << l.link;
        std::string target = std::string(l.link) == "dangling" ? dir.path() + "/data/later.qsimage"
                                                                : real;
        EXPECT_EQ(contentOf(target), "new\n") << l.link;
        EXPECT_TRUE(S_ISREG(statusOf(target).st_mode)) << l.link;
    }
    EXPECT_EQ(statusOf(real).st_mode & 07777, 0600u);
    // Both directories are listed, as a temporary file could be left beside the link or beside its
    // target.
    EXPECT_EQ(entriesOf(dir.path()),
              (std::vector<std::string>{"absolute", "chained", "dangling", "data", "relative"}));
    EXPECT_EQ(entriesOf(dir.path() + "/data"),
              (std::vector<std::string>{"later.qsimage", "real.qsimage"}));
}

// A FIFO with no reader would hold the capture forever, and a device is no
// place for one: both refused at once, without opening them for writing.
TEST(OutputFile, RefusesAFifoOrADevice) {
    ScratchDir dir;
    std::string fifo = dir.path() + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("pipe", (dir.path() + "/to-pipe").c_str()), 0);
    const struct {
        std::string name;
        const char* what;
    } cases[] = {{fifo, "a FIFO"},
                 {dir.path() + "/to-pipe", "a FIFO"},
                 {"/dev/null", "a device"},
                 {"/dev/full", "a device"}};
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(vemo::writeOutputFile(c.name, IMAGE, &error)) << c.name;
        EXPECT_EQ(error, "cannot write " + c.name + ": it is " + c.what +
                             "; name a regular file, or - for standard output");
    }
    EXPECT_TRUE(S_ISFIFO(statusOf(fifo).st_mode));
    EXPECT_TRUE(S_ISCHR(statusOf("/dev/null").st_mode));
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"pipe", "to-pipe"}));
}

// A name is quoted in a message as the report writes a path: no control
// byte of it reaches the terminal.
TEST(OutputFile, MessagesEscapeTheName) {
    ScratchDir dir;
    const std::string name = dir.path() + "/no\x1b[2J\\such/moment.qsimage";
    const std::string shown = dir.path() + "/no\\x1b[2J\\\\such/";
    std::string error;
    EXPECT_FALSE(vemo::writeOutputFile(name, IMAGE, &error));
    EXPECT_EQ(error, "cannot create a file in " + shown + ": No such file or directory");
    EXPECT_EQ(fixture::runProgram(VEMO_CAPTURE, {name}, "/dev/null"),
              (fixture::Outcome{"", "vemo-capture: " + error + "\n", 1}));
}

TEST(OutputFile, WritesStraightToASocket) {
    ScratchDir dir;
    std::string path = dir.path() + "/socket";
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // Strictly less, so that at least one zero byte from the memset remains to end the path.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    // bind creates the socket's file, and listen must follow before anything can connect to it, so
    // both come before the write.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    std::string received;
    std::thread reader([&] {
        int peer = accept(listener, nullptr, nullptr);
        char chunk[64];
        // A stream may arrive in pieces. The loop gathers them until read returns 0, which happens
        // once the writing side has closed.
        for (ssize_t n; peer >= 0 && (n = read(peer, chunk, sizeof chunk)) > 0;)
            received.append(chunk, std::size_t(n));
        close(peer);
    });
    bool ok = written(path);
    reader.join();
    close(listener);
    ASSERT_TRUE(ok);
    EXPECT_EQ(received, "new\n");
    EXPECT_TRUE(S_ISSOCK(statusOf(path).st_mode));
}


// Killed between open and commit: the temporary file goes, the old file
// stays as it was (a dangling link stays dangling, the file made through it
// goes), and the signal still ends the program.
struct Kill {
    int signal;
    bool throughDanglingLink;
};

// GoogleTest finds this by the type of its argument and uses it to describe the parameter.
// sigabbrev_np gives "INT" for SIGINT.
void PrintTo(const Kill& kill, std::ostream* os) {
    *os << sigabbrev_np(kill.signal) << (kill.throughDanglingLink ? " through a dangling link" : "");
}

class Killed : public testing::TestWithParam<Kill> {};

TEST_P(Killed, LeavesNoTemporaryFile) {
    const int signal = GetParam().signal;
    ScratchDir dir;
    std::string name = dir.path() + "/moment.qsimage";
    if (GetParam().throughDanglingLink)
        ASSERT_EQ(symlink("made.qsimage", name.c_str()), 0);
    else
        writeText(name, "old", 0644);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        vemo::OutputFile file;
        std::string error;
        if (!file.open(name, &error))
            _exit(1);
        (void)!write(ready[1], "r", 1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // The temporary file has no name while open (the file made through a
    // dangling link has).
    EXPECT_EQ(entriesOf(dir.path()).size(), GetParam().throughDanglingLink ? 2u : 1u)
        << "while open";
    ASSERT_EQ(kill(child, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"moment.qsimage"});
    if (GetParam().throughDanglingLink)
        EXPECT_TRUE(S_ISLNK(statusOf(name).st_mode));
    else
        EXPECT_EQ(contentOf(name), "old");
}

INSTANTIATE_TEST_SUITE_P(Signals, Killed,
                         testing::Values(Kill{SIGINT, false}, Kill{SIGTERM, false},
                                         Kill{SIGHUP, false}, Kill{SIGKILL, false},
                                         Kill{SIGINT, true},
                                         Kill{SIGTERM, true}, Kill{SIGHUP, true}),
                         [](const testing::TestParamInfo<Kill>& info) {
                             return std::string(sigabbrev_np(info.param.signal)) +
                                    (info.param.throughDanglingLink ? "_DanglingLink" : "");
                         });

// Opened and dropped without commit, as when the snapshot fails: the
// directory holds what it held, a dangling link included.
TEST(OutputFile, AbandonedLeavesWhatWasThere) {
    const struct {
        const char* name;
        const char* link;  // or null for a regular file
    } cases[] = {{"existing.qsimage", nullptr}, {"new.qsimage", nullptr}, {"link", "made.qsimage"}};
    ScratchDir dir;
    writeText(dir.path() + "/existing.qsimage", "old", 0644);
    ASSERT_EQ(symlink("made.qsimage", (dir.path() + "/link").c_str()), 0);
    for (const auto& c : cases) {
        {
            vemo::OutputFile file;
            std::string error;
            ASSERT_TRUE(file.open(dir.path() + "/" + c.name, &error)) << error;
        }
        EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"existing.qsimage", "link"}))
            << c.name;
    }
    EXPECT_EQ(contentOf(dir.path() + "/existing.qsimage"), "old");
}

// The target's directory is held from open to commit: renamed away and
// replaced meanwhile by a link to another directory, it still gets the file,
// and the other directory stays as it was.
TEST(OutputFile, ADirectorySwappedMeanwhileStillGetsTheFile) {
    // With an old file the commit replaces it, and without one it makes a new file. Both must
    // reach the directory that was opened.
    for (bool existing : {true, false}) {
        ScratchDir dir;
        std::string work = dir.path() + "/work";
        std::string moved = dir.path() + "/moved";
        std::string elsewhere = dir.path() + "/elsewhere";
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
        writeText(elsewhere + "/moment.qsimage", "precious", 0600);
        if (existing)
            writeText(work + "/moment.qsimage", "old", 0600);

        vemo::OutputFile file;
        std::string error;
        ASSERT_TRUE(file.open(work + "/moment.qsimage", &error)) << error;
        // The order matters: open comes first, then the directory moves away and a link takes its
        // name. A commit that looked up the path again would go through the link and overwrite
        // "precious".
        ASSERT_EQ(rename(work.c_str(), moved.c_str()), 0);
        ASSERT_EQ(symlink("elsewhere", work.c_str()), 0);
        EXPECT_TRUE(file.commit(IMAGE, &error)) << error;
        EXPECT_EQ(error, "");

        EXPECT_EQ(contentOf(moved + "/moment.qsimage"), "new\n") << existing;
        EXPECT_EQ(entriesOf(moved), std::vector<std::string>{"moment.qsimage"}) << existing;
        EXPECT_EQ(contentOf(elsewhere + "/moment.qsimage"), "precious") << existing;
        EXPECT_EQ(statusOf(elsewhere + "/moment.qsimage").st_mode & 07777, 0600u) << existing;
        EXPECT_EQ(entriesOf(elsewhere), std::vector<std::string>{"moment.qsimage"}) << existing;
    }
}

// A setting of the whole system, not of this process, so whoever changes it has to restore it.
const char PROTECTED_LINKS[] = "/proc/sys/fs/protected_symlinks";
// chown takes a bare number, so no account with this id needs to exist. What counts is that it is
// not 0, the id the tests run under.
const uid_t NOBODY = 65534;

// Gives the first line without its newline, or an empty string when the file cannot be read, which
// SetUp takes as a missing setting.
std::string settingOf(const char* path) {
    std::string value;
    std::getline(std::ifstream(path), value);
    return value;
}

// stdio may hold the text back until fclose, so the result of fclose counts as much as that of
// fputs. It stands first in the condition so that the file is closed even when fputs failed, and
// before the value is read back.
bool setSetting(const char* path, const std::string& value) {
    std::FILE* setting = std::fopen(path, "w");
    if (!setting)
        return false;
    bool written = std::fputs((value + "\n").c_str(), setting) >= 0;
    return std::fclose(setting) == 0 && written && settingOf(path) == value;
}

// Root capturing through links in a sticky world-writable directory, links
// protected as Debian has them: a root-only file in a private directory, a
// link to it and a link to a missing file beside it.
class ProtectedLinks : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "making another user's link takes root";
        std::string saved = settingOf(PROTECTED_LINKS);
        if (saved.empty() || !setSetting(PROTECTED_LINKS, "1"))
            GTEST_SKIP() << "cannot turn on " << PROTECTED_LINKS;
        // Stored only once the setting has been changed. TearDown runs after a skip as well, and
        // an empty saved_ tells it that there is nothing to restore.
        saved_ = saved;
        ASSERT_EQ(mkdir(privateDir().c_str(), 0700), 0);
        // Made with no permissions at first and opened up by the chmod, which the umask does not
        // cut and which also sets the sticky bit.
        ASSERT_EQ(mkdir(shared().c_str(), 0), 0);
        ASSERT_EQ(chmod(shared().c_str(), 01777), 0);
        writeText(secret(), "root only\n", 0640);
        secretInode_ = statusOf(secret()).st_ino;
    }
    void TearDown() override {
        if (!saved_.empty()) {
            EXPECT_TRUE(setSetting(PROTECTED_LINKS, saved_)) << "restoring " << PROTECTED_LINKS;
        }
    }

    // lchown changes the links themselves. A plain chown would follow them, giving the secret away
    // to owner and failing on the missing file.
    void makeLinks(uid_t owner) {
        ASSERT_EQ(symlink(secret().c_str(), toSecret().c_str()), 0);
        ASSERT_EQ(symlink((privateDir() + "/later.qsimage").c_str(), toMissing().c_str()), 0);
        ASSERT_EQ(lchown(toSecret().c_str(), owner, owner), 0);
        ASSERT_EQ(lchown(toMissing().c_str(), owner, owner), 0);
    }
    static std::string refusal(const std::string& link) {
        return "cannot write " + link +
               ": refusing to follow a symbolic link the system would not follow for this user: "
               "Permission denied";
    }
    // The private directory as it was: the secret untouched, nothing new.
    void expectUntouched() {
        EXPECT_EQ(contentOf(secret()), "root only\n");
        EXPECT_EQ(statusOf(secret()).st_mode & 07777, 0640u);
        EXPECT_EQ(statusOf(secret()).st_ino, secretInode_);
        EXPECT_EQ(entriesOf(privateDir()), std::vector<std::string>{"secret"});
        EXPECT_EQ(entriesOf(shared()), (std::vector<std::string>{"later.qsimage", "moment.qsimage"}));
    }

    std::string privateDir() const { return dir_.path() + "/private"; }
    std::string shared() const { return dir_.path() + "/shared"; }
    std::string secret() const { return privateDir() + "/secret"; }
    std::string toSecret() const { return shared() + "/moment.qsimage"; }
    std::string toMissing() const { return shared() + "/later.qsimage"; }

private:
    ScratchDir dir_;
    std::string saved_;
    ino_t secretInode_ = 0;
};

// The kernel's rule, not a blanket refusal: in a sticky world-writable
// directory a link is followed when its owner is the follower or the
// directory's owner.
struct LinkOwners {
    // Serves as the printed form and as the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    uid_t link;
    uid_t directory;
    bool followed;
};

void PrintTo(const LinkOwners& owners, std::ostream* os) { *os << owners.name; }

// ProtectedLinks already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class LinkRule : public ProtectedLinks, public testing::WithParamInterface<LinkOwners> {};

TEST_P(LinkRule, DecidesWhetherTheLinkIsFollowed) {
    ASSERT_EQ(chown(shared().c_str(), GetParam().directory, GetParam().directory), 0);
    makeLinks(GetParam().link);
    for (const std::string& link : {toSecret(), toMissing()}) {
        std::string error;
        EXPECT_EQ(vemo::writeOutputFile(link, IMAGE, &error), GetParam().followed) << link;
        EXPECT_EQ(error, GetParam().followed ? "" : refusal(link));
    }
    if (!GetParam().followed) {
        expectUntouched();
        return;
    }
    EXPECT_EQ(contentOf(secret()), "new\n");
    EXPECT_EQ(statusOf(secret()).st_mode & 07777, 0600u);
    EXPECT_EQ(contentOf(privateDir() + "/later.qsimage"), "new\n");
    EXPECT_EQ(statusOf(privateDir() + "/later.qsimage").st_mode & 07777, 0600u);
}

// The follower is root, uid 0. A link of 65534 in a directory of 0 matches neither and is refused,
// a link of 0 is the follower's own, and a link of 65534 in a directory of 65534 matches the
// directory's owner.
INSTANTIATE_TEST_SUITE_P(Owners, LinkRule,
                         testing::Values(LinkOwners{"AnotherUsersLink", NOBODY, 0, false},
                                         LinkOwners{"OwnLink", 0, 0, true},
                                         LinkOwners{"DirectoryOwnersLink", NOBODY, NOBODY, true}),
                         [](const testing::TestParamInfo<LinkOwners>& info) {
                             return std::string(info.param.name);
                         });

// The refusal as the user meets it, before any snapshot is taken.
TEST_F(ProtectedLinks, CaptureNamesTheRefusedLink) {
    // The shared directory still belongs to root from SetUp, so links owned by NOBODY are the case
    // that is refused.
    makeLinks(NOBODY);
    for (const std::string& link : {toSecret(), toMissing()}) {
        // Compares the whole outcome: nothing on standard output, the one message with the
        // program's name before it, and status 1.
        EXPECT_EQ(fixture::runProgram(VEMO_CAPTURE, {link}, "/dev/null"),
                  (fixture::Outcome{"", "vemo-capture: " + refusal(link) + "\n", 1}));
    }
    expectUntouched();
}

}  // namespace
