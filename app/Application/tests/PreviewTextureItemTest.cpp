/*
 * Checks the width-to-height ratio that the preview item reports as frames of different sizes are
 * set, and how often the item announces a new ratio or a new mirroring state. Nothing is drawn:
 * the application runs on Qt's offscreen platform and the frames matter only for their size.
 * Signal counters are attached before the first setter call, so the counts cover changes from the
 * item's initial state.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <memory>

#include "Src/Common/NumericLocale.h"
#include "app/Application/PreviewTextureItem.h"
#include "app/Actions/OpenGLTexture.h"

using VCam::OpenGLTexture;
using VCam::PreviewTextureItem;

namespace {

// Zero is never the name of a generated GL texture, so no GL context is needed to make a frame.
std::shared_ptr<OpenGLTexture> frame(int width, int height) {
    return std::make_shared<OpenGLTexture>(0U, width, height);
}

struct RatioCase {
    const char* name;
    std::vector<std::pair<int, int>> frames;
    float ratio;
    // Counts signals, not frames: 640x480 set twice moves the ratio once.
    int changes;
};

class PreviewTextureItemRatio : public ::testing::TestWithParam<RatioCase> {
protected:
    void SetUp() override {
        // Has to be set before the application is constructed, which picks its platform then.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
        BV::NumericLocale::resetToC();
    }

    // QGuiApplication keeps references to these, so they are declared before app_ and outlive it.
    int argc_ = 1;
    char arg0_[8] = "test";
    char* argv_[2] = {arg0_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

}  // namespace

TEST_P(PreviewTextureItemRatio, FollowsTheFramesAndAnnouncesChanges) {
    PreviewTextureItem item;
    EXPECT_FLOAT_EQ(item.whRatio(), 16.0F / 9.0F);
    EXPECT_EQ(item.objectName(), PreviewTextureItem::defaultObjectName());
    QSignalSpy changes(&item, &PreviewTextureItem::whRatioChanged);
    for (const auto& [width, height] : GetParam().frames)
        item.setTexture(frame(width, height));
    EXPECT_FLOAT_EQ(item.whRatio(), GetParam().ratio);
    EXPECT_EQ(changes.count(), GetParam().changes);
}

// In the last case 640x480 gives 4/3, then the two frames of height 0 give no usable quotient and
// leave both ratio and count alone.
INSTANTIATE_TEST_SUITE_P(
    Frames, PreviewTextureItemRatio,
    ::testing::Values(RatioCase{"HdKeepsTheFirstRatio", {{1280, 720}}, 16.0F / 9.0F, 0},
                      RatioCase{"VgaChangesOnce", {{640, 480}, {640, 480}}, 1.3333334F, 1},
                      RatioCase{"BackAndForth", {{640, 480}, {1280, 720}}, 16.0F / 9.0F, 2},
                      RatioCase{"NoHeightKeepsThePreviousRatio", {{640, 480}, {640, 0}, {0, 0}}, 1.3333334F, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs once, without a parameter, so GetParam() must not be called here.
TEST_F(PreviewTextureItemRatio, MirroringAnnouncesEveryChange) {
    PreviewTextureItem item;
    QSignalSpy changes(&item, &PreviewTextureItem::mirrorHorizontallyChanged);
    item.setMirrorHorizontally(true);
    // Repeating the current value is silent: false to true and true to false make the two signals.
    item.setMirrorHorizontally(true);
    item.setMirrorHorizontally(false);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(item.mirrorHorizontally());
}
