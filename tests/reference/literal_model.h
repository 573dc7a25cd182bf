// The attribution of a model the literal way: for each entry of a list,
// the earlier entries of the same list, then each ancestor's whole list in
// turn up the parent links, until the links end or come back to a process
// already passed.
#ifndef VEMO_TEST_LITERAL_MODEL_H
#define VEMO_TEST_LITERAL_MODEL_H

#include <cstdint>
#include <vector>

#include "snapshot_model.h"

namespace reference {

// By process: the file rows it is shown with, in list order.
std::vector<std::vector<std::uint32_t>> literalNewHandles(const vemo::SnapshotModel& model);

}  // namespace reference

#endif
