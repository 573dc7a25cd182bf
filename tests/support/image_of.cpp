/*
 * Packs a fixture's base address, its bytes and the module answers into serialized image bytes.
 */
#include "image_of.h"

#include "snapshot_image.h"

namespace fixture {

std::vector<UCHAR> imageOf(const SnapshotBuilder& snapshot, const Modules& modules) {
    return vemo::serializeImage(vemo::SnapshotImage{snapshot.base(), snapshot.bytes(), modules});
}

}  // namespace fixture
