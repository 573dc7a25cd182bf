// vemo-replay FILE: the report of a saved snapshot image.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "image_file.h"
#include "model_image.h"
#include "model_image_source.h"
#include "replay_platform.h"
#include "snapshot_image.h"
#include "standard_options.h"
#include "vemo.h"

namespace {

// Distinct from the report's own failure status: the input was unusable.
const int EXIT_BAD_INPUT = 2;

const char USAGE[] =
    "usage: vemo-replay FILE\n"
    "       vemo-replay --help | --version\n"
    "Writes the report of the snapshot image FILE (\"-\" for standard input),\n"
    "exactly as vemo writes it for that snapshot.\n"
    "Exit status: 0 report written, 1 the report failed, 2 unusable arguments or image.\n";

int refuse(const std::string& message) {
    std::fprintf(stderr, "vemo-replay: %s\n", message.c_str());
    return EXIT_BAD_INPUT;
}

// The file's bytes go once the model is read: one copy of the snapshot is
// held while the report runs.
int replayModel(std::vector<vemo::UCHAR> bytes, const std::string& shownName) {
    vemo::SnapshotModel model;
    std::string error;
    if (!vemo::parseModelImage(bytes, &model, &error))
        return refuse(shownName + ": " + error);
    bytes = std::vector<vemo::UCHAR>();
    vemo::ModelImageSource source(std::move(model));
    return vemo::vemo(source, stdout, stderr, "vemo-replay");
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    if (vemo::answerStandardOption(argc, argv, "vemo-replay", USAGE, &status))
        return status;
    if (argc != 2)
        return refuse("expected one image file, or - for standard input (see --help)");
    std::string name = argv[1];
    std::string shownName = name == "-" ? "standard input" : name;
    if (name.size() > 1 && name[0] == '-')
        return refuse("unknown option " + name + " (see --help)");

    std::vector<vemo::UCHAR> bytes;
    std::string error;
    if (!vemo::readImageFile(name, &bytes, &error))
        return refuse(shownName + ": " + error);
    if (vemo::beginsLikeModelImage(bytes))
        return replayModel(std::move(bytes), shownName);
    vemo::SnapshotImage image;
    if (!vemo::parseImage(bytes, &image, &error))
        return refuse(shownName + ": " + error);
    bytes = std::vector<vemo::UCHAR>();

    vemo::ReplayPlatform platform(std::move(image.buffer), image.base, std::move(image.modules),
                                  true);
    return vemo::vemo(platform, stdout, stderr, "vemo-replay");
}
