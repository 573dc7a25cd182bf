// The answer as one JSON document (docs/json.md): the same rows as the
// text, for the report, FILE... and --pid alike.
#ifndef VEMO_ANSWER_JSON_H
#define VEMO_ANSWER_JSON_H

#include <cstdio>

#include "answer.h"
#include "snapshot_model.h"

namespace vemo {

// answer must have been decided with its inherited files.
void writeAnswerJson(const SnapshotModel& model, const Question& question, const Answer& answer,
                     std::FILE* out);

}  // namespace vemo

#endif
