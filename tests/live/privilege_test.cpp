// Copies of the programs given rights their user lacks, run by nobody: each
// refuses before it reads anything, in one line, and shows nothing of
// root's.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "live_support.h"

namespace {

const uid_t NOBODY = 65534;

bool becomeNobody() {
    return setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 && setuid(NOBODY) == 0;
}

// Gives path what the case names: file capabilities, or a set-id mode.
struct Privilege {
    const char* name;
    const char* capabilities;  // for setcap, or null
    mode_t mode;               // with no capabilities
    const char* said;          // how the refusal names it
};

const Privilege PRIVILEGES[] = {
    {"the kernel walk's capabilities", "cap_bpf,cap_perfmon+ep", 0755, "file capabilities"},
    {"cap_sys_admin", "cap_sys_admin+ep", 0755, "file capabilities"},
    {"cap_dac_read_search", "cap_dac_read_search+ep", 0755, "file capabilities"},
    {"set-user-ID root", nullptr, 04755, "set-user-ID"},
    {"set-group-ID root", nullptr, 02755, "set-group-ID"},
};

std::string refusal(const std::string& program, const char* how) {
    return program + ": refusing to run with rights its user was not given (" + how +
           "): it would show other users' files; run it as root instead, for example with "
           "sudo\n";
}

TEST(Privileges, ProgramsGivenRightsTheirUserLacksRefuseToRun) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a program rights and run it as nobody";
    if (live::underEmulation())
        GTEST_SKIP() << "under user-mode emulation the kernel does not start programs set-id";
    if (access("/usr/sbin/setcap", X_OK) != 0 && access("/sbin/setcap", X_OK) != 0)
        GTEST_SKIP() << "setcap is not installed";
    live::TemporaryDirectory directory;
    ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
    // What nobody must not learn of: a file in a directory of root's alone.
    const std::string secrets = directory.path() + "/secrets";
    ASSERT_EQ(mkdir(secrets.c_str(), 0700), 0);
    const std::string secret = secrets + "/held";
    std::ofstream(secret) << "root only\n";
    std::ifstream held(secret);
    ASSERT_TRUE(held.is_open());
    live::Run image = live::runChoosingReader(VEMO_CAPTURE_PROGRAM, {secrets + "/moment.lnximage"});
    ASSERT_EQ(image.status, 0) << image.err;

    const struct {
        const char* program;
        std::vector<std::string> args;
    } programs[] = {{VEMO_PROGRAM, {}},
                    {VEMO_PROGRAM, {secret}},
                    {VEMO_REPLAY_PROGRAM, {secrets + "/moment.lnximage"}},
                    {VEMO_CAPTURE_PROGRAM, {"-"}},
                    {VEMO_CAPTURE_PROGRAM, {"--help"}}};
    for (const Privilege& privilege : PRIVILEGES) {
        for (const auto& p : programs) {
            const std::string name = std::string(p.program).substr(
                std::string(p.program).rfind('/') + 1);
            SCOPED_TRACE(std::string(privilege.name) + ": " + name + " " +
                         (p.args.empty() ? "" : p.args[0]));
            const std::string copy = directory.path() + "/" + name;
            unlink(copy.c_str());
            ASSERT_EQ(live::runChoosingReader("/bin/cp", {p.program, copy}).status, 0);
            ASSERT_EQ(chmod(copy.c_str(), privilege.mode), 0);
            if (privilege.capabilities) {
                const std::string setcap = std::string("setcap ") + privilege.capabilities + " " + copy;
                ASSERT_EQ(live::runChoosingReader("/bin/sh", {"-c", setcap}).status, 0);
            }
            live::Run run = live::runChoosingReader(copy, p.args, becomeNobody);
            EXPECT_EQ((std::vector<std::string>{run.out, run.err, std::to_string(run.status)}),
                      (std::vector<std::string>{"", refusal(name, privilege.said), "1"}));
        }
    }
    // Started by a process whose real user is nobody and effective user
    // root: the same refusal.
    live::Run run = live::runChoosingReader(VEMO_PROGRAM, {secret},
                                            [] { return setresuid(NOBODY, 0, 0) == 0; });
    EXPECT_EQ((std::vector<std::string>{run.out, run.err, std::to_string(run.status)}),
              (std::vector<std::string>{"", refusal("vemo", "set-user-ID"), "1"}));
}

// Rights its user was given stay: root runs the same copies as usual.
TEST(Privileges, RootRunsACopyWithFileCapabilities) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    if (access("/usr/sbin/setcap", X_OK) != 0 && access("/sbin/setcap", X_OK) != 0)
        GTEST_SKIP() << "setcap is not installed";
    live::TemporaryDirectory directory;
    const std::string copy = directory.path() + "/vemo";
    ASSERT_EQ(live::runChoosingReader("/bin/cp", {VEMO_PROGRAM, copy}).status, 0);
    ASSERT_EQ(live::runChoosingReader("/bin/sh", {"-c", "setcap cap_bpf,cap_perfmon+ep " + copy})
                  .status,
              0);
    live::Run run = live::runChoosingReader(copy, {"-p", std::to_string(getpid())});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

}  // namespace
