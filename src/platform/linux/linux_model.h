// The snapshot model of the facts read off a Linux system.
#ifndef VEMO_LINUX_MODEL_H
#define VEMO_LINUX_MODEL_H

#include <cstdint>

#include "description_grouping.h"
#include "linux_facts.h"
#include "snapshot_model.h"

namespace vemo {
namespace linuxhost {

// The kind of a descriptor's object: from its link text where that names
// the kind, else from its mode bits; Unknown when it could not be examined.
LinuxKind kindOf(const DescriptorFacts& descriptor);
// A mapped file's kind: from its mode bits, a regular file when it could
// not be examined.
LinuxKind kindOf(const MappedFile& file);

// ACCESS_ bits of open flags as fdinfo gives them.
std::uint32_t accessOf(unsigned flags);

// Fills *model with every process of system and one file per description
// of grouping, in order of its first holder (process order, then fd order)
// and numbered from 1 in that order; its kind, access, size, path and
// identity are those of that first holder, a socket's kind and path those
// of its endpoints where the socket tables show it. A process's handle
// list names the descriptions of its descriptors in fd order, beside their
// fds. The mapped files no descriptor holds follow, numbered NONE. Each
// process has its user, whose name (where system.users has one) is in the
// text once. Takes system and grouping whole: each process's descriptors
// are let go of as they are put in the model.
void fillModel(SystemFacts system, DescriptionGrouping grouping, SnapshotModel* model);

}  // namespace linuxhost
}  // namespace vemo

#endif
