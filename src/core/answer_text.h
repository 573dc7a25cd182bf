// The answer as text: the report, or the answer to FILE... or --pid, each
// in its fixed tab-separated layout (docs/questions.md).
#ifndef VEMO_ANSWER_TEXT_H
#define VEMO_ANSWER_TEXT_H

#include <cstdio>

#include "answer.h"
#include "snapshot_model.h"

namespace vemo {

void writeAnswerText(const SnapshotModel& model, const Question& question, const Answer& answer,
                     std::FILE* out);

}  // namespace vemo

#endif
