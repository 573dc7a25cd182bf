// The answer's JSON as a JSON library's ordered document builds it from the
// cells, then serializes it: the bytes the program's streaming writer must
// equal, case for case.
#ifndef VEMO_TEST_LIBRARY_JSON_H
#define VEMO_TEST_LIBRARY_JSON_H

#include <string>
#include <vector>

#include "answer.h"
#include "change_output.h"
#include "changes.h"
#include "snapshot_model.h"

namespace reference {

std::string libraryAnswerJson(const vemo::SnapshotModel& model, const vemo::Question& question,
                              const vemo::Answer& answer);
std::string libraryChangesJson(const vemo::SnapshotModel& before, const vemo::SnapshotModel& after,
                               const std::vector<vemo::Change>& changes, const std::string& stamp);
std::string libraryGrowthJson(const std::vector<vemo::Growth>& grew);

}  // namespace reference

#endif
