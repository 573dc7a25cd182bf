/*
 * Passes the model by std::move from constructor to caller; the given_ flag, not the emptied
 * model_, decides whether a collect succeeds.
 */
#include "model_image_source.h"

#include <utility>

namespace vemo {

ModelImageSource::ModelImageSource(SnapshotModel model) : model_(std::move(model)) {}

bool ModelImageSource::collect(SnapshotModel* model, std::string* error) {
    if (given_) {
        *error = "the image's snapshot was already given";
        return false;
    }
    *model = std::move(model_);
    model_ = SnapshotModel();
    given_ = true;
    return true;
}

}  // namespace vemo
