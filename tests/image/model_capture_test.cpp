// vemo-capture's model path: what a source gives is written as a model
// image, or refused with one line before anything is written.
#include <gtest/gtest.h>

#include "capture.h"
#include "linux_models.h"
#include "model_image.h"

namespace {

// Stands in for a real system: collect hands out a copy of the stored model, or fails with the
// given text when that is not empty. A failing call leaves the caller's model as it was.
class FixedSource : public vemo::SnapshotSource {
public:
    FixedSource(vemo::SnapshotModel model, std::string failure = "")
        : model_(std::move(model)), failure_(std::move(failure)) {}
    bool collect(vemo::SnapshotModel* model, std::string* error) override {
        if (!failure_.empty()) {
            *error = failure_;
            return false;
        }
        *model = model_;
        return true;
    }

private:
    vemo::SnapshotModel model_;
    std::string failure_;
};

TEST(ModelCapture, WritesTheModelsImage) {
    FixedSource source(fixture::linuxFixture());
    std::vector<vemo::UCHAR> bytes;
    std::string error;
    ASSERT_TRUE(vemo::captureModel(source, &bytes, &error)) << error;
    // The expected bytes come from a second, separately built fixture, so capturing must add
    // nothing to the model and lose nothing from it.
    EXPECT_EQ(bytes, vemo::serializeModelImage(fixture::linuxFixture()));
}

TEST(ModelCapture, FailuresAreOneLine) {
    std::vector<vemo::UCHAR> bytes;
    std::string error;
    FixedSource failing(vemo::SnapshotModel(), "cannot read /proc: Permission denied");
    EXPECT_FALSE(vemo::captureModel(failing, &bytes, &error));
    EXPECT_EQ(error, "cannot read /proc: Permission denied");

    vemo::SnapshotModel model = fixture::linuxFixture();
    // The source itself succeeds here; the refusal comes from the check of the model. Kind 99 fits
    // the 16-bit field but is past 13, the last kind.
    model.files[1].kind = 99;
    FixedSource unfit(model);
    EXPECT_FALSE(vemo::captureModel(unfit, &bytes, &error));
    EXPECT_EQ(error, "the snapshot cannot be kept as an image: kind 99 of file record 1 is over 13");
    // Both failing calls were given this same vector, so neither may have left part of an image in
    // it.
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
