// Models for the JSON writer's differential checks: the random model of
// the attribution tests with texts and numbers made hostile to a JSON
// string, and questions of every kind the JSON answers.
#ifndef VEMO_TEST_RANDOM_JSON_MODEL_H
#define VEMO_TEST_RANDOM_JSON_MODEL_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "answer.h"
#include "random_snapshot.h"
#include "snapshot_model.h"

namespace fixture {

vemo::SnapshotModel hostileModel(Choices& choices);
vemo::Question jsonQuestion(const vemo::SnapshotModel& model, Choices& choices);

// What write(FILE*) writes, caught in memory.
template <typename Write>
std::string writtenBy(Write write) {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&bytes, &size);
    write(out);
    std::fclose(out);
    std::string text(bytes, size);
    std::free(bytes);
    return text;
}

}  // namespace fixture

#endif
