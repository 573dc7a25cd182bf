// The input as the choices that build a snapshot: every input is a sound
// snapshot, so each mutation reaches the report, which must equal the
// literal walks' report byte for byte. The same input also builds a model
// whose attribution and holders must equal the literal walk up its parent
// links, for every process and file and for a selection of them. And the
// input builds a model with hostile texts, a question, and a second model to
// change into: the JSON written of them must parse and equal the JSON
// library's document of the same cells.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "attribution.h"
#ifdef VEMO_FUZZ_JSON
#include <string>

#include <nlohmann/json.hpp>

#include "answer_json.h"
#include "library_json.h"
#include "random_json_model.h"
#endif
#include "holders.h"
#include "literal_holders.h"
#include "literal_model.h"
#include "random_model.h"
#include "random_snapshot.h"
#include "run_report.h"

namespace {

void checkModelAttribution(const std::uint8_t* data, std::size_t size) {
    fixture::ByteChoices choices(data, size);
    vemo::SnapshotModel model = fixture::generateModel(choices);
    vemo::Attribution attribution(model);
    std::vector<std::vector<std::uint32_t>> expected = reference::literalNewHandles(model);
    for (std::uint32_t p = 0; p < model.processes.size(); ++p) {
        vemo::NewHandles shown = attribution.isnfh(p);
        if (std::vector<std::uint32_t>(shown.rows, shown.rows + shown.count) != expected[p]) {
            std::fprintf(stderr, "report fuzzer: the model's process %u differs\n", p);
            std::abort();
        }
    }
    // Every process and file, then a selection of each from the bytes left.
    std::vector<bool> processes(model.processes.size()), files(model.files.size());
    for (std::size_t i = 0; i < processes.size(); ++i)
        processes[i] = choices.below(2) == 0;
    for (std::size_t i = 0; i < files.size(); ++i)
        files[i] = choices.below(2) == 0;
    std::vector<std::vector<reference::LiteralHolding>> held = reference::literalHoldings(model);
    for (bool selecting : {false, true}) {
        vemo::Holdings holdings(model, attribution, selecting ? &processes : nullptr,
                                selecting ? &files : nullptr);
        for (std::uint32_t p = 0; p < model.processes.size(); ++p) {
            std::vector<reference::LiteralHolding> decided, expected;
            for (const vemo::Holding* h = holdings.begin(p); h != holdings.end(p); ++h)
                decided.push_back({h->file, h->inherited, h->from,
                                   std::vector<std::uint32_t>(holdings.entries(*h),
                                                              holdings.entries(*h) + h->entryCount),
                                   h->ways});
            for (const reference::LiteralHolding& h : held[p])
                if (!selecting || (processes[p] && files[h.file]))
                    expected.push_back(h);
            if (decided != expected) {
                std::fprintf(stderr,
                             "report fuzzer: the holdings of the model's process %u differ%s\n", p,
                             selecting ? " in a selection" : "");
                std::abort();
            }
        }
    }
}

#ifdef VEMO_FUZZ_JSON
void expectJson(const std::string& streamed, const std::string& expected, bool lines,
                const char* what) {
    bool parses = true;
    if (lines) {
        for (std::size_t at = 0, end; at < streamed.size(); at = end + 1) {
            end = streamed.find('\n', at);
            parses = parses && end != std::string::npos &&
                     nlohmann::json::accept(streamed.substr(at, end - at));
        }
    } else {
        parses = nlohmann::json::accept(streamed);
    }
    if (streamed != expected || !parses) {
        std::fprintf(stderr, "report fuzzer: the JSON of %s %s\n", what,
                     parses ? "differs from the library's" : "does not parse");
        std::abort();
    }
}

void checkJson(const std::uint8_t* data, std::size_t size) {
    fixture::ByteChoices choices(data, size);
    vemo::SnapshotModel model = fixture::hostileModel(choices);
    const vemo::Question question = fixture::jsonQuestion(model, choices);
    vemo::Answer answer(model, question, true);
    expectJson(fixture::writtenBy([&](std::FILE* out) { vemo::writeAnswerJson(model, question, answer, out); }),
               reference::libraryAnswerJson(model, question, answer), false, "the answer");
    vemo::SnapshotModel after = fixture::hostileModel(choices);
    after.convention = model.convention;
    const std::vector<vemo::Change> changes = vemo::changesBetween(model, after);
    const std::string stamp = choices.below(2) ? "2024-01-02T03:04:05" : "";
    expectJson(fixture::writtenBy([&](std::FILE* out) {
                   vemo::writeChangesJson(model, after, changes, stamp, out);
               }),
               reference::libraryChangesJson(model, after, changes, stamp), true, "the changes");
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fixture::ByteChoices choices(data, size);
    fixture::GeneratedSnapshot generated = fixture::generateSnapshot(choices);
    try {
        fixture::Outcome outcome = fixture::runReport(generated.snapshot, generated.modules);
        if (outcome.status != 0) {
            std::fprintf(stderr, "report fuzzer: a sound snapshot failed: %s",
                         outcome.err.c_str());
            std::abort();
        }
    } catch (const std::logic_error& difference) {
        std::fprintf(stderr, "report fuzzer: %s\n", difference.what());
        std::abort();
    }
    checkModelAttribution(data, size);
#ifdef VEMO_FUZZ_JSON
    checkJson(data, size);
#endif
    return 0;
}
