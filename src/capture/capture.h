// Takes a snapshot as the report does and keeps it as an image: a kernel's
// snapshot with the module-name answers the report may ask for, or a
// snapshot model.
#ifndef VEMO_CAPTURE_H
#define VEMO_CAPTURE_H

#include <string>

#include <vector>

#include "os2_kernel_services.h"
#include "snapshot_image.h"
#include "snapshot_source.h"

namespace vemo {

// The snapshot (grown on ERROR_BUFFER_OVERFLOW as the report grows it), and
// the answer of the module-name service for every handle that a process
// record or a library record names. False with a one-line *error when the
// snapshot cannot be taken or breaks its layout.
bool captureSnapshot(Os2KernelServices& platform, SnapshotImage* image, std::string* error);

// The bytes of the model image of one snapshot from source. False with a
// one-line *error when the source has none, or one the image cannot hold.
bool captureModel(SnapshotSource& source, std::vector<UCHAR>* image, std::string* error);

}  // namespace vemo

#endif
