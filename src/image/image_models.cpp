/*
 * Turns a saved image into a model: bytes that begin with the model magic are parsed directly,
 * while others are parsed as a snapshot and replayed through a platform object.
 */
#include "image_models.h"

#include <utility>
#include <vector>

#include "image_file.h"
#include "model_image.h"
#include "os2_model.h"
#include "replay_platform.h"
#include "snapshot_image.h"

namespace vemo {

bool readImageModel(const std::string& name, SnapshotModel* model, std::string* error) {
    std::vector<UCHAR> bytes;
    if (!readImageFile(name, &bytes, error))
        return false;
    if (beginsLikeModelImage(bytes))
        return parseModelImage(bytes, model, error);
    SnapshotImage image;
    if (!parseImage(bytes, &image, error))
        return false;
    // Assigning a fresh vector frees the file's bytes before the replay; clear() would keep their
    // storage.
    bytes = std::vector<UCHAR>();
    ReplayPlatform platform(std::move(image.buffer), image.base, std::move(image.modules), true);
    return takeModel(platform, model, error);
}

}  // namespace vemo
