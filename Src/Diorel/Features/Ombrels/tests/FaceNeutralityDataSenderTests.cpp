// The face-neutrality sender's posts to the host: the landmark blob from a
// script, the picture of a texture read back on the GL back end.

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Features/Ombrels/FaceNeutralityDataSender.h"
#include "Src/Diorel/Infrastructure/tests/FakeUriHost.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/tests/support/NoGpuBackend.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

namespace BV::Diorel::Features::Ombrels {
namespace {

using Testing::StoreLens;

// The test keeps its own reference to the host, so it can inspect the recorded requests after the
// lens has posted them.
EffectDelegates withHost(const std::shared_ptr<Testing::FakeUriHost>& host) {
    EffectDelegates delegates;
    delegates.uri = host;
    return delegates;
}

// Copies the bytes because the offset into the string need not be aligned for a uint32_t. The
// bytes are taken in the machine's own order, and four of them must follow the offset; the caller
// asserts the blob's size first.
uint32_t wordAt(const std::string& data, std::size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, data.data() + offset, 4);
    return value;
}

TEST(FaceNeutralityDataSender, PostsTheFirst68LandmarksAsAMatrixBlob) {
    auto host = std::make_shared<Testing::FakeUriHost>();
    StoreLens lens(withHost(host));
    lens.open(nullptr, 25);
    // The %d takes the array's length, so one script serves both the accepted and the refused
    // call. Element i holds i * 0.5, which lets a value tell its own index.
    const char* send =
        "var s = FaceNeutralityDataSender.create(); var a = new Float32Array(%d);"
        "for (var i = 0; i < a.length; ++i) a[i] = i * 0.5; s.sendLandmarks(a); return 'sent';";
    char script[256];
    std::snprintf(script, sizeof script, send, 200);
    EXPECT_EQ(lens.run(script), "sent");
    ASSERT_EQ(host->requests.size(), 1u);
    EXPECT_EQ(host->requests[0]->uri, "app://ombrels/send-landmarks");
    EXPECT_EQ(host->requests[0]->method, "POST");
    EXPECT_EQ(host->requests[0]->kind, 4);
    EXPECT_EQ(host->requests[0]->callback, nullptr);
    const std::string blob = host->body(0);
    // Five 4-byte words (20 bytes) come before 68 x 2 floats of 4 bytes (544 bytes), which makes
    // 564. The fifth word, at offset 16, repeats the 544.
    ASSERT_EQ(blob.size(), 564u);
    for (auto [offset, value] : {std::pair{0, 2u}, {4, 68u}, {8, 2u}, {12, 5u}, {16, 544u}})
        EXPECT_EQ(wordAt(blob, static_cast<std::size_t>(offset)), value) << offset;
    // The last float starts at 564 - 4 = 560 and is element 135, worth 67.5. The script's array
    // had 200 elements, so the 64 behind it were left out.
    float last = 0;
    std::memcpy(&last, blob.data() + 560, 4);
    EXPECT_EQ(last, 135 * 0.5f) << "float 136 is the last sent";

    // One float short of the 136 that 68 points need. The count of requests stays at one, so the
    // refusal comes before anything is posted.
    std::snprintf(script, sizeof script, send, 135);
    EXPECT_EQ(lens.run(script), "ERROR: not enough landmarks");
    EXPECT_EQ(host->requests.size(), 1u);
    EXPECT_EQ(lens.eval("FaceNeutralityDataSender.create(1)"), "ERROR: Wrong argument number count, expected 0, got 1");

    // Opened with 50 in place of 25, the lens does not see the class at all.
    lens.open(nullptr, 50);
    EXPECT_EQ(lens.eval("typeof FaceNeutralityDataSender"), "undefined");
}

TEST(FaceNeutralityDataSender, WithoutAHostDelegateThePostIsLoggedAndDropped) {
    StoreLens lens;
    lens.open(nullptr, 25);
    BV::Testing::LogCapture log;
    // 136 floats is exactly enough, so the call gets past the length check and reaches the post.
    // The script still ends normally: a missing delegate shows in the log, not as a script error.
    EXPECT_EQ(lens.run("FaceNeutralityDataSender.create().sendLandmarks(new Float32Array(136)); return 'ok';"), "ok");
    EXPECT_EQ(log.count("No UriDelegate set or delegate deallocated"), 1u);
}

TEST(FaceNeutralityDataSender, WithoutARendererNoPictureIsReadBackOrPosted) {
    // The core resources folder is fixed on first use, which a back end's set-up makes.
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    Testing::NoGpuBackend backend;
    auto host = std::make_shared<Testing::FakeUriHost>();
    StoreLens lens(withHost(host));
    Scene& scene = lens.open(nullptr, 25);
    try {
        // A size of 4x4 passes the size check, so the renderer check is the one that throws. The
        // null texture does not matter, because that check comes before the texture is used.
        FaceNeutralityDataSender(&scene).sendImage(nullptr, {4.0f, 4.0f});
        ADD_FAILURE() << "read back without a renderer";
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "No renderer to read the texture back");
    }
    EXPECT_TRUE(host->requests.empty());
}

class FaceNeutralityImageTest : public BV::Testing::EffectsTest {};

TEST_F(FaceNeutralityImageTest, PostsTheTextureAsAJpegOfWholePixels) {
    auto host = std::make_shared<Testing::FakeUriHost>();
    StoreLens lens(withHost(host));
    Scene& scene = lens.open(nullptr, 25);
    // Seen upright: red top left, green top right, blue bottom left, white bottom
    // right (texture rows go up from the first); a translucent alpha is dropped.
    std::vector<BV::Testing::Pixel> pixels;
    // Row 0 is the bottom of the picture, so rows 0 to 23 make the lower half and rows 24 to 47
    // the upper.
    for (int row = 0; row < 48; ++row)
        for (int column = 0; column < 64; ++column)
            pixels.push_back(
                row < 24 ? (column < 32 ? BV::Testing::Pixel{0, 0, 255, 128} : BV::Testing::Pixel{255, 255, 255, 128})
                         : (column < 32 ? BV::Testing::Pixel{255, 0, 0, 128} : BV::Testing::Pixel{0, 255, 0, 128}));
    auto proxy = std::make_shared<Resources::ProxyTextureProvider>(&scene);
    proxy->update(texture(64, 48, pixels));
    auto picture = std::make_shared<Primitives::Texture>(&scene, proxy);

    // Fractions are cut off, not rounded: 64.9 x 48.2 gives the 64 x 48 picture checked below,
    // where rounding would give 65 columns.
    FaceNeutralityDataSender(&scene).sendImage(picture, {64.9f, 48.2f});
    ASSERT_EQ(host->requests.size(), 1u);
    EXPECT_EQ(host->requests[0]->uri, "app://ombrels/send-image");
    const std::string jpeg = host->body(0);
    // FF D8 is the marker that starts a JPEG stream.
    ASSERT_EQ(jpeg.substr(0, 2), "\xff\xd8");
    const std::vector<uchar> file(jpeg.begin(), jpeg.end());
    const cv::Mat decoded = cv::imdecode(file, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(decoded.type(), CV_8UC3);
    ASSERT_EQ(decoded.size(), cv::Size(64, 48));
    // JPEG is lossy, so the largest difference in a channel may reach 8 levels.
    const auto near = [](cv::Vec3b bgr, cv::Vec3b expected) { return cv::norm(bgr, expected, cv::NORM_INF) <= 8; };
    // Decoded pixels are B, G, R and are addressed by row, then column. The samples sit well away
    // from the colour borders at column 32 and row 24, where compression bleeds. Red at row 8 also
    // shows that the texture's bottom-first rows were turned upright.
    EXPECT_TRUE(near(decoded.at<cv::Vec3b>(8, 8), {0, 0, 255})) << decoded.at<cv::Vec3b>(8, 8);
    EXPECT_TRUE(near(decoded.at<cv::Vec3b>(8, 56), {0, 255, 0})) << decoded.at<cv::Vec3b>(8, 56);
    EXPECT_TRUE(near(decoded.at<cv::Vec3b>(40, 8), {255, 0, 0})) << decoded.at<cv::Vec3b>(40, 8);
    EXPECT_TRUE(near(decoded.at<cv::Vec3b>(40, 56), {255, 255, 255})) << decoded.at<cv::Vec3b>(40, 56);

    // Less than a whole pixel a side is no picture: refused before any read-back.
    try {
        // 0.9 is cut to 0 columns, hence the 0x48 in the message.
        FaceNeutralityDataSender(&scene).sendImage(picture, {0.9f, 48.0f});
        ADD_FAILURE() << "a picture of no columns";
    } catch (const BV::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Wrong picture size 0x48"), std::string::npos) << e.what();
    }
    // Still the one request from the good call above.
    EXPECT_EQ(host->requests.size(), 1u);
}

}  // namespace
}  // namespace BV::Diorel::Features::Ombrels
