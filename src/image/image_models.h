// The model of a saved snapshot, whichever kind of image holds it.
#ifndef VEMO_IMAGE_MODELS_H
#define VEMO_IMAGE_MODELS_H

#include <string>

#include "snapshot_model.h"

namespace vemo {

// Reads the image file name ("-": standard input), a model image or an
// OS/2 snapshot image, into *model, checked whole. False with a one-line
// *error (without the file's name) when it cannot be used.
bool readImageModel(const std::string& name, SnapshotModel* model, std::string* error);

}  // namespace vemo

#endif
