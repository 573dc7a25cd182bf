// The answer as one JSON document (docs/json.md): the same rows as the
// text, for the report, FILE... and --pid alike.
#ifndef VEMO_ANSWER_JSON_H
#define VEMO_ANSWER_JSON_H

#include <cstdio>

#include <string>
#include <vector>

#include "answer.h"
#include "change_output.h"
#include "changes.h"
#include "snapshot_model.h"

namespace vemo {

// answer must have been decided with its inherited files.
void writeAnswerJson(const SnapshotModel& model, const Question& question, const Answer& answer,
                     std::FILE* out);

// The changes as NDJSON: one object per change per line, "change" and
// "pid" first, then the keys of the report's rows; with stamp, "time".
// The GREW line as one object: {"change":"grew","processes":[{"pid":..,
// "grew":..},...]}.
void writeGrowthJson(const std::vector<Growth>& grew, std::FILE* out);

void writeChangesJson(const SnapshotModel& before, const SnapshotModel& after,
                      const std::vector<Change>& changes, const std::string& stamp,
                      std::FILE* out);

}  // namespace vemo

#endif
