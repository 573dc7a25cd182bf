// The streaming JSON writer against the reference document a JSON library
// builds from the same cells: byte for byte, on models whose texts hold
// everything a string can need (control bytes, quotes, backslashes, bytes
// that are not UTF-8), for every question the JSON answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "answer.h"
#include "answer_json.h"
#include "change_output.h"
#include "changes.h"
#include "library_json.h"
#include "linux_models.h"
#include "random_json_model.h"
#include "snapshot_model.h"

namespace {

using vemo::SnapshotModel;

// Compares the project's streamed JSON with a document built by a library, for answers, changes
// between two snapshots and growth lines. Answers pass through this helper, which hands one Answer
// to both writers, so a mismatch lies in the writing and not in the finding. The models come from
// numbered seeds, and the seed in a failure message is enough to build the same input again. A
// failed ASSERT_EQ leaves only this helper, so the calling loop goes on to its next question.
void expectSameAnswer(const SnapshotModel& model, const vemo::Question& question,
                      const std::string& what) {
    vemo::Answer answer(model, question, true);
    const std::string expected = reference::libraryAnswerJson(model, question, answer);
    const std::string streamed =
        fixture::writtenBy([&](std::FILE* out) { vemo::writeAnswerJson(model, question, answer, out); });
    ASSERT_EQ(streamed, expected) << what;
}

TEST(JsonWriter, AnswersEqualTheLibraryDocument) {
    for (std::uint64_t seed = 0; seed < 3000; ++seed) {
        // The model and its four questions draw from one stream, so adding or moving a draw
        // changes what each seed stands for.
        fixture::RandomChoices choices(seed);
        SnapshotModel model = fixture::hostileModel(choices);
        for (int q = 0; q < 4; ++q)
            expectSameAnswer(model, fixture::jsonQuestion(model, choices), "seed " + std::to_string(seed));
    }
}

TEST(JsonWriter, FixturesEqualTheLibraryDocument) {
    for (const SnapshotModel& model : {fixture::linuxFixture(), fixture::linuxFixtureWithHoldings()}) {
        // Restarted for each fixture, so the questions put to the second do not depend on how many
        // draws the first used up.
        fixture::RandomChoices choices(1);
        expectSameAnswer(model, vemo::Question(), "report");
        for (int q = 0; q < 40; ++q)
            expectSameAnswer(model, fixture::jsonQuestion(model, choices), "question " + std::to_string(q));
    }
}

TEST(JsonWriter, ChangesEqualTheLibraryLines) {
    for (std::uint64_t seed = 0; seed < 2000; ++seed) {
        fixture::RandomChoices choices(seed);
        SnapshotModel before = fixture::hostileModel(choices);
        SnapshotModel after = fixture::hostileModel(choices);
        // The two models are drawn independently; they must share a convention before
        // changesBetween compares them.
        after.convention = before.convention;
        const std::vector<vemo::Change> changes = vemo::changesBetween(before, after);
        for (const std::string& stamp : {std::string(), std::string("2024-01-02T03:04:05")}) {
            const std::string expected =
                reference::libraryChangesJson(before, after, changes, stamp);
            const std::string streamed = fixture::writtenBy([&](std::FILE* out) {
                vemo::writeChangesJson(before, after, changes, stamp, out);
            });
            ASSERT_EQ(streamed, expected) << "seed " << seed;
        }
    }
}

TEST(JsonWriter, GrowthEqualsTheLibraryLine) {
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        fixture::RandomChoices choices(seed);
        std::vector<vemo::Growth> grew;
        // A draw of 0 skips the loop and tests an empty list. Each number is either small or the
        // largest 32-bit value, and the braces fix the order of the draws from left to right.
        for (std::uint32_t n = choices.below(5); n != 0; --n)
            grew.push_back(vemo::Growth{choices.below(2) ? 0xFFFFFFFFu : choices.below(100),
                                        choices.below(2) ? 0xFFFFFFFFu : choices.below(100)});
        const std::string streamed =
            fixture::writtenBy([&](std::FILE* out) { vemo::writeGrowthJson(grew, out); });
        ASSERT_EQ(streamed, reference::libraryGrowthJson(grew)) << "seed " << seed;
        // Equality alone would not show that the line is valid JSON; accept parses it and returns
        // false on an error instead of throwing.
        EXPECT_TRUE(nlohmann::json::accept(streamed));
    }
}

// Every byte below 0x80 alone, then after a byte that is not UTF-8: the
// escapes JSON has, \u00XX for the rest of the control bytes, and _hex.
TEST(JsonWriter, EveryAsciiByteIsEscapedAsTheLibraryDoes) {
    SnapshotModel model;
    model.convention = vemo::Convention::Linux;
    for (int c = 0; c < 0x80; ++c) {
        for (const std::string& prefix : {std::string(), std::string("\xfe")}) {
            vemo::ModelFile file;
            file.number = std::uint32_t(model.files.size());
            // The x after the byte shows that the text goes on past it, even past a NUL. With c =
            // 0x0a and the second prefix the path is the bytes fe 0a 78.
            file.path = model.addText(prefix + char(c) + "x");
            model.files.push_back(file);
        }
    }
    // One comparison covers all 256 files, two for each of the 128 byte values.
    expectSameAnswer(model, vemo::Question(), "every byte");
}

}  // namespace
