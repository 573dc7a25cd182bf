// Turns a test snapshot into the bytes of a snapshot image file.
#ifndef VEMO_TEST_IMAGE_OF_H
#define VEMO_TEST_IMAGE_OF_H

#include <vector>

#include "snapshot_builder.h"

namespace fixture {

std::vector<UCHAR> imageOf(const SnapshotBuilder& snapshot, const Modules& modules = {});

}  // namespace fixture

#endif
