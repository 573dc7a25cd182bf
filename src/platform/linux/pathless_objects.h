// Objects without a path: the kernel names a pipe, socket or anonymous
// inode only in a descriptor's link text ("pipe:[31337]", "socket:[4711]",
// "anon_inode:[eventfd]", "anon_inode:bpf-map").
#ifndef VEMO_PATHLESS_OBJECTS_H
#define VEMO_PATHLESS_OBJECTS_H

#include <string_view>

#include "snapshot_model.h"

namespace vemo {

// What link says of its object; false where it names a path or another
// kind of object (a namespace). The row is left as it is.
bool readPathlessLink(std::string_view link, PathlessObject* object);

// Sets the model's pathless objects from its descriptions' text, as a
// capture kept the kernel's links: pipes and anonymous inodes by their
// text, sockets by the inode their facts keep, else by their text. Those
// it had before are replaced.
void notePathlessObjects(SnapshotModel* model);

}  // namespace vemo

#endif
