// Small models built from a stream of choices, shaped to stress the
// attribution: few identifiers drawn from the whole 32-bit range (so
// duplicates, self-parents and loops are common), lists that share or
// overlap their entries in the pool, repeats within a list, long lists
// next to short ones, processes without a list. Linux models hold files
// besides their descriptors too: directories, programs and mappings.
#ifndef VEMO_TEST_RANDOM_MODEL_H
#define VEMO_TEST_RANDOM_MODEL_H

#include "random_snapshot.h"
#include "snapshot_model.h"

namespace fixture {

vemo::SnapshotModel generateModel(Choices& choices);

}  // namespace fixture

#endif
