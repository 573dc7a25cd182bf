// Saved snapshots whose reports once came out wrong, with the reports they
// must give: replayed end to end, and compared with the literal walks.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "image_file.h"
#include "replay_platform.h"
#include "run_program.h"
#include "run_report.h"
#include "snapshot_image.h"

namespace {

std::string regression(const std::string& name) {
    return std::string(VEMO_REGRESSIONS) + "/" + name;
}

std::string contentOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

class Regression : public testing::TestWithParam<const char*> {};

TEST_P(Regression, ReportsAsSaved) {
    const std::string image = regression(std::string(GetParam()) + ".qsimage");
    const std::string report = contentOf(regression(std::string(GetParam()) + ".report"));
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {image}, "/dev/null"), fixture::reported(report));

    std::vector<vemo::UCHAR> bytes;
    vemo::SnapshotImage snapshot;
    std::string error;
    ASSERT_TRUE(vemo::readImageFile(image, &bytes, &error)) << error;
    ASSERT_TRUE(vemo::parseImage(bytes, &snapshot, &error)) << error;
    vemo::ReplayPlatform product(snapshot.buffer, snapshot.base, snapshot.modules);
    vemo::ReplayPlatform literal(snapshot.buffer, snapshot.base, snapshot.modules);
    EXPECT_EQ(fixture::runCompared(product, literal), fixture::reported(report));
}

// Lines of descent shortened from the top and regrown: numbers held by
// processes no longer on the line must not count.
INSTANTIATE_TEST_SUITE_P(Images, Regression,
                         testing::Values("line-of-descent-1", "line-of-descent-2"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
