// Names gone: the kernel tells a file whose name was removed (or whose
// filesystem lost its server) only by a mark after the path it gives.
#ifndef VEMO_GONE_NAMES_H
#define VEMO_GONE_NAMES_H

#include <cstddef>
#include <cstdint>

#include "snapshot_model.h"

namespace vemo {

// The bytes of path before the kernel's mark of a name gone; NONE where
// path has no mark.
std::uint32_t nameLengthBeforeMark(const char* path, std::size_t length);

// Sets the model's facts of names gone, files' and programs', from the
// paths as the kernel gave them; those it had before are replaced.
void noteGoneNames(SnapshotModel* model);

}  // namespace vemo

#endif
