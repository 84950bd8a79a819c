// Lens videos stay silent whatever the lens asks.
#include <gtest/gtest.h>

#include "app/Camera/internal/SilentVideoCodecFactory.h"

namespace {

// Keeps the volumes given to setVolume and prepare apart, so a test can tell which path let sound
// through.
class RecordingStream : public BV::VideoStream {
public:
    RecordingStream() : BV::VideoStream("/lens/video.mp4") {}
    std::shared_ptr<BV::Graphics::INativeTexture> next() override { return nullptr; }
    // The parameter hides the member of the same name, so preparing leaves the member `volume`
    // untouched.
    void prepare(bool, float, float volume, float) override { prepared = volume; }
    void pause() override {}
    void resume() override {}
    void setVolume(float v) override { volume = v; }
    float getVolume() const override { return volume; }
    bool isReady() const override { return true; }
    int getPlayCount() const override { return 3; }
    float getCurrentTime() const override { return 1.5f; }
    // Neither start value is 0, so a 0 in either field shows that the wrapper passed it on.
    float volume = 1.0f;
    float prepared = -1;
};

TEST(SilentVideo, TheWrappedStreamIsMutedFromTheStartAndStaysMuted) {
    auto inner = std::make_shared<RecordingStream>();
    VCam::SilentVideoStreamWrapper wrapper(inner);
    EXPECT_EQ(inner->volume, 0.0f);
    wrapper.setVolume(1.0f);
    EXPECT_EQ(inner->volume, 0.0f);
    EXPECT_EQ(wrapper.getVolume(), 0.0f);
    // Asks for full volume through the second path; the inner stream must be given 0 here too.
    wrapper.prepare(true, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(inner->prepared, 0.0f);
    EXPECT_EQ(inner->volume, 0.0f);
    EXPECT_EQ(wrapper.getPath(), "/lens/video.mp4");
    EXPECT_EQ(wrapper.getPlayCount(), 3);
    EXPECT_EQ(wrapper.getCurrentTime(), 1.5f);
}

}  // namespace
