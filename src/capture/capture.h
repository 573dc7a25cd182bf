// Takes a snapshot through a platform as the report does and keeps it as a
// snapshot image, with the module-name answers the report may ask for.
#ifndef VEMO_CAPTURE_H
#define VEMO_CAPTURE_H

#include <string>

#include "platform.h"
#include "snapshot_image.h"

namespace vemo {

// The snapshot (grown on ERROR_BUFFER_OVERFLOW as the report grows it), and
// the answer of the module-name service for every handle that a process
// record or a library record names. False with a one-line *error when the
// snapshot cannot be taken or breaks its layout.
bool captureSnapshot(Platform& platform, SnapshotImage* image, std::string* error);

}  // namespace vemo

#endif
