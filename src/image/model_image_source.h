// The snapshot of a model image, handed to the report as its source.
#ifndef VEMO_MODEL_IMAGE_SOURCE_H
#define VEMO_MODEL_IMAGE_SOURCE_H

#include <string>

#include "snapshot_source.h"

namespace vemo {

// Holds a model read from an image and gives it away whole to the first
// collect: a replay keeps one copy of the snapshot, never two. Later
// collects fail with one line.
class ModelImageSource : public SnapshotSource {
public:
    explicit ModelImageSource(SnapshotModel model);
    bool collect(SnapshotModel* model, std::string* error) override;

private:
    SnapshotModel model_;
    bool given_ = false;
};

}  // namespace vemo

#endif
