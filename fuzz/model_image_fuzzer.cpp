// Arbitrary bytes as a model image: the reader must refuse them with one
// line that names a place inside the file, or give back a model that writes
// out to an image read back as the same model (of version 2, to the same
// bytes) and whose report, written as vemo-replay writes it,
// succeeds without a word on standard error, never reading outside the
// model's tables.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_checks.h"
#include "model_image.h"
#include "model_image_source.h"
#include "run.h"

namespace {

void check(bool holds, const char* what) { fuzzcheck::check(holds, "model image fuzzer", what); }

void checkRefusal(const std::string& error, std::size_t size) {
    fuzzcheck::checkRefusal(error, size, "model image fuzzer");
}

using fuzzcheck::drained;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<vemo::UCHAR> bytes(data, data + size);
    vemo::SnapshotModel model;
    std::string error;
    if (!vemo::parseModelImage(bytes, &model, &error)) {
        checkRefusal(error, size);
        return 0;
    }
    // Every field is kept as it is: the image is its model's only image.
    check(vemo::modelFitsImage(model, &error), "accepted model does not fit an image");
    const std::vector<vemo::UCHAR> written = vemo::serializeModelImage(model);
    if (vemo::modelImageHeaderSize(bytes) == vemo::MODEL_IMAGE_HEADER_SIZE_2)
        check(written == bytes, "image does not write back to its bytes");
    // A version 1 image is written as version 2: the model read back
    // writes the same bytes again, field for field.
    vemo::SnapshotModel again;
    check(vemo::parseModelImage(written, &again, &error), "the written image is refused");
    check(vemo::serializeModelImage(again) == written, "the written image reads back otherwise");
    // The facts read back from the text and the sockets are the same again,
    // each of a description, ascending by row.
    bool samePathless = again.pathless.size() == model.pathless.size();
    for (std::size_t i = 0; samePathless && i < model.pathless.size(); ++i) {
        const vemo::PathlessObject& a = model.pathless[i];
        const vemo::PathlessObject& b = again.pathless[i];
        samePathless = a.row == b.row && a.kind == b.kind && a.anonClass == b.anonClass &&
                       a.id == b.id && a.row < model.files.size() &&
                       (i == 0 || model.pathless[i - 1].row < a.row);
    }
    check(samePathless, "the objects without a path read back otherwise");

    char* outText = nullptr;
    std::size_t outSize = 0;
    char* errText = nullptr;
    std::size_t errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    check(out != nullptr && err != nullptr, "cannot open the report's streams");
    vemo::ModelImageSource source(std::move(model));
    int status = vemo::vemo(source, out, err, "vemo-replay");
    std::string report = drained(out, outText, outSize);
    std::string said = drained(err, errText, errSize);
    check(status == 0, "the report of an accepted image failed");
    check(said.empty(), "the report of an accepted image wrote to standard error");
    check(report.rfind("PID\tPPID\tUSER\t#OPEN\tPROCESS\n", 0) == 0, "the report lacks its header");
    return 0;
}
