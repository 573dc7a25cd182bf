// Snapshots of the shapes that once cost the report time out of all
// proportion to their size, and a busy system to hold them against.
#ifndef VEMO_BENCH_SHAPES_H
#define VEMO_BENCH_SHAPES_H

#include <string>
#include <vector>

#include "snapshot_builder.h"

namespace shapes {

struct Shape {
    fixture::SnapshotBuilder snapshot;
    fixture::Modules modules;
};

struct NamedShape {
    const char* name;
    Shape (*make)();
};

// The busy system first: the others are measured against it.
const std::vector<NamedShape>& allShapes();

}  // namespace shapes

#endif
