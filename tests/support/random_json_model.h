// Models for the JSON writer's differential checks: the random model of
// the attribution tests with texts and numbers made hostile to a JSON
// string, and questions of every kind the JSON answers.
#ifndef VEMO_TEST_RANDOM_JSON_MODEL_H
#define VEMO_TEST_RANDOM_JSON_MODEL_H

#include "answer.h"
#include "random_snapshot.h"
#include "snapshot_model.h"

namespace fixture {

vemo::SnapshotModel hostileModel(Choices& choices);
vemo::Question jsonQuestion(const vemo::SnapshotModel& model, Choices& choices);

}  // namespace fixture

#endif
