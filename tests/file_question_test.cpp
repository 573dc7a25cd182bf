// Which open files a FILE names: by path ignoring the case of A to Z on
// OS/2; on Linux by device and inode, and by path where those cannot tell
// or the snapshot may be of another machine or moment.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "file_question.h"

namespace {

using vemo::FileIdentity;

struct FileEntry {
    std::string path;
    FileIdentity identity;
};

vemo::SnapshotModel modelOf(vemo::Convention convention, const std::vector<FileEntry>& files) {
    vemo::SnapshotModel model;
    model.convention = convention;
    for (const FileEntry& entry : files) {
        vemo::ModelFile file;
        file.number = std::uint32_t(model.files.size() + 1);
        file.path = model.addText(entry.path);
        model.files.push_back(file);
        model.identities.push_back(entry.identity);
    }
    if (convention == vemo::Convention::Os2)
        model.identities.clear();
    return model;
}

const FileIdentity UNKNOWN{0, 0, false};
FileIdentity id(std::uint64_t device, std::uint64_t inode) { return FileIdentity{device, inode, true}; }

struct MatchCase {
    const char* name;
    vemo::Convention convention;
    std::vector<FileEntry> files;
    vemo::FileQuestion question;
    std::vector<std::uint32_t> live;   // rows, the snapshot of this machine now
    std::vector<std::uint32_t> image;  // rows, a snapshot from an image
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class Matching : public testing::TestWithParam<MatchCase> {};

TEST_P(Matching, RowsInModelOrder) {
    vemo::SnapshotModel model = modelOf(GetParam().convention, GetParam().files);
    EXPECT_EQ(vemo::matchingFiles(model, GetParam().question, true), GetParam().live);
    EXPECT_EQ(vemo::matchingFiles(model, GetParam().question, false), GetParam().image);
}

const vemo::Convention LINUX = vemo::Convention::Linux;
const vemo::Convention OS2 = vemo::Convention::Os2;

INSTANTIATE_TEST_SUITE_P(
    Cases, Matching,
    testing::Values(
        MatchCase{"Os2IgnoresTheCaseOfAToZ", OS2,
                  {{"C:\\OS2\\PMSHELL.EXE", UNKNOWN}, {"c:\\os2\\pmshell.exe", UNKNOWN},
                   {"C:\\OS2\\PMSHELL.EX", UNKNOWN}},
                  {"c:\\OS2\\PmShell.exe", "", UNKNOWN}, {0, 1}, {0, 1}},
        MatchCase{"Os2FoldsNoOtherLetter", OS2, {{"C:\\\xc4\xc9.TXT", UNKNOWN}},
                  {"c:\\\xe4\xe9.txt", "", UNKNOWN}, {}, {}},
        MatchCase{"LinuxAnyPathToTheSameObject", LINUX,
                  {{"/srv/a", id(8, 12)}, {"/srv/b", id(8, 13)}, {"/srv/link-to-a", id(8, 12)}},
                  {"/tmp/hard-link", "/tmp/hard-link", id(8, 12)}, {0, 2}, {0, 2}},
        MatchCase{"LinuxSamePathOtherObject", LINUX,
                  {{"/etc/passwd", id(8, 12)}, {"/etc/passwd", id(8, 99)}},
                  {"passwd", "/etc/passwd", id(8, 99)}, {1}, {0, 1}},
        MatchCase{"LinuxDescriptionNotExamined", LINUX,
                  {{"/srv/a", UNKNOWN}, {"/srv/b", UNKNOWN}},
                  {"a", "/srv/a", id(8, 12)}, {0}, {0}},
        MatchCase{"LinuxFileNotExamined", LINUX,
                  {{"/gone", id(8, 12)}, {"/gone (deleted)", id(8, 13)}},
                  {"/gone", "/gone", UNKNOWN}, {0}, {0}},
        MatchCase{"LinuxPathsByteForByte", LINUX,
                  {{"/Srv/A", UNKNOWN}, {"/srv/a/", UNKNOWN}},
                  {"/srv/a", "/srv/a", UNKNOWN}, {}, {}}),
    [](const testing::TestParamInfo<MatchCase>& info) { return info.param.name; });

}  // namespace
