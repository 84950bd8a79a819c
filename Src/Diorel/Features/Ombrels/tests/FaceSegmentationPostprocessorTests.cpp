// The face segmentation postprocessor: zones from a picture and its maps, eye
// maps, the guided filter on the GL back end, and the target posted to the host.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <memory>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Features/Ombrels/FaceSegmentationPostprocessor.h"
#include "Src/Diorel/Infrastructure/tests/FakeUriHost.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/tests/support/NoGpuBackend.h"
#include "ombrels/Common/DataBlobs.h"
#include "testing/gl/GLTestContext.h"
#include "ombrels/FaceSegmentation/TargetSegmentationResult.h"
#include "ombrels/tests/support/TargetSegmentationReader.h"

namespace BV::Diorel::Features::Ombrels {
namespace {

using BV::Ombrels::Common::FaceZoneId;
using Testing::StoreLens;
using Postprocessor = FaceSegmentationPostprocessor;

// Turns a thrown BV::Exception into its message, so a test can compare it in one line. An action
// that does not throw gives "no failure", which then shows up in the failed comparison. Exceptions
// of other types pass through and fail the test.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const BV::Exception& e) {
        return e.what();
    }
    return "no failure";
}

// A float array as a script hands it over, over the test's own storage.
struct Floats {
    // The array points into storage instead of owning a copy, so storage must not be resized or
    // destroyed while the array is in use. A copied Floats would still share the first one's array
    // and thus point at the first one's storage. The size is in bytes, not elements: 48 floats
    // give 192.
    explicit Floats(std::vector<float> values) : storage(std::move(values)) {
        array = std::make_shared<Duk::DukTypedArray<float>>();
        array->data = storage.data();
        array->size = storage.size() * sizeof(float);
    }
    Floats(int rows, int cols, float value)
        : Floats(std::vector<float>(static_cast<std::size_t>(rows * cols), value)) {}
    // Shares the storage without copying: writes through the view reach the script's array, and
    // results written in place are read back the same way. rows * cols must not exceed the stored
    // count.
    cv::Mat view(int rows, int cols) { return cv::Mat(rows, cols, CV_32FC1, storage.data()); }
    std::vector<float> storage;
    std::shared_ptr<Duk::DukTypedArray<float>> array;
};

TEST(FaceSegmentationMaps, ZonesAreWeightedByTheBodyMatte) {
    cv::Mat face = (cv::Mat_<float>(1, 3) << 0.5f, 0.0f, 0.2f);
    cv::Mat hair = (cv::Mat_<float>(1, 3) << 0.25f, 0.0f, 0.2f);
    cv::Mat neck = (cv::Mat_<float>(1, 3) << 0.0f, 0.0f, 0.1f);
    cv::Mat torso = (cv::Mat_<float>(1, 3) << 0.25f, 0.0f, 0.0f);
    cv::Mat accessories = (cv::Mat_<float>(1, 3) << 0.0f, 0.0f, 0.0f);
    const cv::Mat body = (cv::Mat_<float>(1, 3) << 0.5f, 1.0f, 1.0f);
    // The torso counts towards the sum although it is not scaled itself: 0.5 + 0.25 + 0.25 = 1 at
    // the first pixel, against 0.75 without it.
    Postprocessor::createFromFaceHairNeckTorsoAccessoriesBodyMask(face, hair, neck, torso, accessories, body);
    // Sum 1 at the first pixel: ratio 0.5; sum 0 at the second: 0; sum 0.5 at the third: ratio 1.
    EXPECT_FLOAT_EQ(face.at<float>(0), 0.25f);
    EXPECT_FLOAT_EQ(hair.at<float>(0), 0.125f);
    // The sum is zero here while the matte is 1. A plain division would put NaN or infinity into
    // the maps, and neither would pass this comparison.
    EXPECT_FLOAT_EQ(face.at<float>(1), 0.0f);
    // The matte of 1 exceeds the sum of 0.5, yet the neck keeps its 0.1 and is not doubled:
    // weighting lowers a zone but does not raise it here.
    EXPECT_FLOAT_EQ(neck.at<float>(2), 0.1f);
    EXPECT_FLOAT_EQ(torso.at<float>(0), 0.25f) << "the torso is left alone";
}

TEST(FaceSegmentationMaps, EyeMapsAccumulateAndKeepOneIris) {
    constexpr int ROWS = 6, COLS = 8;
    // Both directions use the same input and the same expected values; the flip is undone when the
    // results are read.
    for (bool flip : {false, true}) {
        Floats eyelid(ROWS, COLS, 0.0f), pupil(ROWS, COLS, 0.0f), iris(ROWS, COLS, 0.0f), eye(ROWS, COLS, 0.1f);
        eyelid.view(ROWS, COLS).at<float>(0, 0) = 0.7f;
        pupil.view(ROWS, COLS).at<float>(2, 2) = 0.3f;
        // Covers rows 1 to 3 and columns 1 to 3, nine connected pixels with the pupil at their
        // centre. The speck at row 5, column 7 touches none of them, so it forms a component of
        // its own.
        iris.view(ROWS, COLS)(cv::Rect(1, 1, 3, 3)) = 0.2f;
        iris.view(ROWS, COLS).at<float>(5, 7) = 0.9f;  // a lone speck, smaller than the iris
        Postprocessor postprocessor(nullptr);
        // The null scene is enough, since this step works on the arrays alone. The shape 8.7 x 6.2
        // is cut to 8 x 6, which matches the 48 floats supplied.
        postprocessor.processEye(eyelid.array, pupil.array, iris.array, eye.array, {COLS + 0.7f, ROWS + 0.2f}, flip);
        // Reads a result at the column where its input was written. With the flip, a value put in
        // column 2 is found in column 8 - 1 - 2 = 5.
        const auto at = [&](Floats& f, int row, int col) {
            return f.view(ROWS, COLS).at<float>(row, flip ? COLS - 1 - col : col);
        };
        EXPECT_FLOAT_EQ(at(eyelid, 0, 0), 0.7f) << flip;
        EXPECT_FLOAT_EQ(at(pupil, 2, 2), 0.3f) << flip;
        // 0.2 from the iris plus 0.3 from the pupil.
        EXPECT_FLOAT_EQ(at(iris, 2, 2), 0.5f) << "iris + pupil, " << flip;
        EXPECT_FLOAT_EQ(at(iris, 5, 7), 0.0f) << "only the largest component stays, " << flip;
        // 0.1 from the eye plus 0.9 from the speck. The speck is gone from the iris map but
        // remains here, which fixes the order: the iris is added to the eye first and reduced to
        // its largest component afterwards.
        EXPECT_FLOAT_EQ(at(eye, 5, 7), 1.0f) << "eye + iris before the component step, " << flip;
        // 0.1 plus the iris sum of 0.5, so the pupil reaches the eye map through the iris.
        EXPECT_FLOAT_EQ(at(eye, 2, 2), 0.6f) << flip;
    }
    // The wrong array is passed third, between good ones, so the message has to name the right
    // argument. The needed count is 8 x 6 = 48.
    Floats shortArray(std::vector<float>(10, 0.0f));
    Floats ok(ROWS, COLS, 0.0f);
    Postprocessor postprocessor(nullptr);
    EXPECT_EQ(failureOf([&] {
                  postprocessor.processEye(ok.array, ok.array, shortArray.array, ok.array, {COLS, ROWS}, false);
              }),
              "Array iris holds 10 floats, shape needs 48");
}

// Makes textures in memory and no renderer.
class TexturesOnlyResolver final : public Resolver {
public:
    Graphics::INativeTexture* createPlatformTexture(const std::shared_ptr<TextureBase>&,
                                                    Graphics::INativeTexture::Format) const override {
        return nullptr;
    }
    Graphics::INativeTexture* createPlatformTexture(const Rendering::TextureCreationDescriptor& d) const override {
        // A texture held in memory lets the filter get past its texture creation, so the test can
        // reach the step after it.
        return new Testing::MemoryTexture(d);
    }
    Rendering::RenderObject* createMeshRenderObject() const override { return new Rendering::RenderObject(); }
    Rendering::INativeBuffer* createPlatformBuffer(Rendering::NativeBufferType) const override { return nullptr; }
    const Rendering::ResolverCaps& getCaps() const override { return caps_; }
    std::shared_ptr<Rendering::INativeShaderLibrary> createPlatformShaderLibrary(
        const std::shared_ptr<const std::string>&) const override {
        return nullptr;
    }

private:
    Rendering::ResolverCaps caps_{"/", {"/"}, "none", false, false, false, 4, false, false, 4096};
};

TEST(FaceSegmentationMaps, TheGuidedFilterNeedsTexturesAndARenderer) {
    // The core resources folder is fixed on first use, which a back end's set-up makes.
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    const cv::Mat guide(4, 4, CV_8UC3, cv::Scalar::all(90));
    const cv::Mat alpha(4, 4, CV_8UC1, cv::Scalar(200));
    Postprocessor postprocessor(nullptr);
    {
        // The block ends this back end before the textures-only resources are set up. Here texture
        // creation fails first, so the renderer is not yet asked for.
        Testing::NoGpuBackend noTextures;
        EXPECT_EQ(failureOf([&] { postprocessor.guidedFilterFn(guide, alpha); }),
                  "Cannot create a texture for the guided filter");
    }
    // Textures can now be made, and the failure moves on to the missing renderer. The session is
    // declared after the resources it refers to, so it ends before they are destroyed.
    Infrastructure::SharedResources texturesOnly(std::make_shared<TexturesOnlyResolver>());
    Infrastructure::SharedResources::Session noRenderer(texturesOnly);
    EXPECT_EQ(failureOf([&] { postprocessor.guidedFilterFn(guide, alpha); }), "No renderer for the guided filter");
}

// A person on a plain background: a face ellipse under dark hair, a torso below.
class FaceSegmentationGLTest : public BV::Testing::EffectsTest {
protected:
    static constexpr int W = 96, H = 72;

    void SetUp() override {
        EffectsTest::SetUp();
        // A skip in the base set-up returns from that function alone, so it has to be tested here.
        // Otherwise the code below would go on to build textures without a working back end.
        if (IsSkipped())
            return;
        EffectDelegates delegates;
        delegates.uri = host;
        lens = std::make_unique<StoreLens>(delegates);
        // Borrowed from the lens, so the pointer is good for no longer than the lens lives.
        scene = &lens->open(nullptr, 25);
        face = cv::Mat::zeros(H, W, CV_32FC1);
        hair = cv::Mat::zeros(H, W, CV_32FC1);
        torso = cv::Mat::zeros(H, W, CV_32FC1);
        // Image rows grow downwards, so the angles 180 to 360 fill the upper half of the ellipse:
        // rows 8 to 26, columns 28 to 68.
        cv::ellipse(hair, {48, 26}, {20, 18}, 0, 180, 360, cv::Scalar(1.0), cv::FILLED);
        cv::ellipse(face, {48, 32}, {14, 18}, 0, 0, 360, cv::Scalar(1.0), cv::FILLED);
        // The two ellipses overlap, and the face wins there. The face ends at row 50 and the torso
        // starts at row 52, so a pixel belongs to one region at most.
        hair.setTo(0.0f, face > 0);
        cv::rectangle(torso, cv::Rect(24, 52, 48, 20), cv::Scalar(1.0), cv::FILLED);
        // The comparison yields a mask of 255 and 0, which setTo needs. The background becomes the
        // exact complement of the person, and the maps sum to 1 at full size.
        const cv::Mat person = (face + hair + torso) > 0;
        background = cv::Mat::ones(H, W, CV_32FC1);
        background.setTo(0.0f, person);
        // The picture, in texture rows (bottom first): colours per region.
        std::vector<BV::Testing::Pixel> pixels;
        // The maps have their top row first and the texture its bottom row first, so the rows are
        // walked backwards: the first texture row is map row 71. Counting upwards would turn the
        // picture upside down against its maps.
        for (int row = H - 1; row >= 0; --row)
            for (int col = 0; col < W; ++col) {
                if (face.at<float>(row, col) > 0)
                    pixels.push_back({210, 160, 130, 255});
                else if (hair.at<float>(row, col) > 0)
                    pixels.push_back({40, 30, 20, 255});
                else if (torso.at<float>(row, col) > 0)
                    pixels.push_back({30, 60, 160, 255});
                else
                    pixels.push_back({40, 200, 60, 255});
            }
        picture = wrap(texture(W, H, pixels));
        // 68 points on an ellipse of 12 x 15, inside the face's 14 x 18 and in picture pixels. The
        // number matters, since a list of 30 is refused.
        for (int i = 0; i < 68; ++i) {
            const double angle = 2 * CV_PI * i / 68.0;
            landmarks.emplace_back(static_cast<float>(48 + 12 * std::cos(angle)),
                                   static_cast<float>(32 + 15 * std::sin(angle)));
        }
    }
    void TearDown() override {
        // The order matters: the texture was made for the lens's scene and goes first, then the
        // lens, and the base class takes down the GL back end last.
        picture.reset();
        lens.reset();
        EffectsTest::TearDown();
    }
    std::shared_ptr<Primitives::Texture> wrap(std::shared_ptr<Graphics::INativeTexture> native) {
        return std::make_shared<Primitives::Texture>(
            scene, std::make_shared<Resources::ProxyTextureProvider>(scene, std::move(native)));
    }
    // The matrix iterators walk the elements row by row even when rows are not adjacent in memory,
    // so the copy is always tightly packed.
    static Floats floatsOf(const cv::Mat& map) {
        return Floats(std::vector<float>(map.begin<float>(), map.end<float>()));
    }
    // Feeds the fixture's person to the object with the maps resized to maskShape, while the
    // picture and the points stay in 96 x 72 pixels. This lets a test use maps smaller than the
    // picture.
    void processFace(Postprocessor& postprocessor, const std::vector<glm::vec2>& points, glm::vec2 maskShape) {
        const cv::Size maskSize(static_cast<int>(maskShape.x), static_cast<int>(maskShape.y));
        const auto scaled = [&](const cv::Mat& map) {
            cv::Mat out;
            // Linear interpolation leaves fractional weights along the region borders when the
            // size changes, much like soft network output.
            cv::resize(map, out, maskSize, 0, 0, cv::INTER_LINEAR);
            return floatsOf(out);
        };
        // These locals own the floats behind the arrays, so they have to outlive the call below.
        // Neck and accessories are empty maps, as this person has neither.
        Floats f = scaled(face), h = scaled(hair), n = scaled(cv::Mat::zeros(H, W, CV_32FC1)), t = scaled(torso),
               a = scaled(cv::Mat::zeros(H, W, CV_32FC1)), b = scaled(background);
        // 96.9 x 72.2 is cut to 96 x 72, the size the tests expect of the stored picture.
        postprocessor.processFace(points, f.array, h.array, n.array, t.array, a.array, b.array, picture,
                                  {W + 0.9f, H + 0.2f}, maskShape, 64);
    }
    // Green and blue are left at zero, so the 128 expected in the iris zone can come from red
    // alone.
    std::shared_ptr<Primitives::Texture> eyeTexture(int width, int height) {
        return wrap(
            texture(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                    std::vector<BV::Testing::Pixel>(static_cast<std::size_t>(width * height), {128, 0, 0, 255})));
    }

    // GoogleTest builds a new fixture for each test, so the list of requests starts empty every
    // time.
    std::shared_ptr<Testing::FakeUriHost> host = std::make_shared<Testing::FakeUriHost>();
    std::unique_ptr<StoreLens> lens;
    Scene* scene = nullptr;
    cv::Mat face, hair, torso, background;
    std::shared_ptr<Primitives::Texture> picture;
    std::vector<glm::vec2> landmarks;
};

TEST_F(FaceSegmentationGLTest, TheGuidedFilterKeepsTheAlphasRowsAndEdges) {
    Postprocessor postprocessor(scene);
    // The bright part of the guide and the opaque part of the alpha share one border at row 16, so
    // the filter has a matching edge to follow.
    cv::Mat guide(40, 40, CV_8UC3, cv::Scalar(20, 20, 20));
    // Assigning a scalar to a region fills those pixels of the guide; it does not replace the
    // temporary header.
    guide(cv::Rect(0, 0, 40, 16)) = cv::Scalar(230, 230, 230);
    cv::Mat alpha = cv::Mat::zeros(40, 40, CV_8UC1);
    alpha(cv::Rect(0, 0, 40, 16)) = 255;
    const cv::Mat filtered = postprocessor.guidedFilterFn(guide, alpha);
    ASSERT_EQ(filtered.type(), CV_8UC1);
    ASSERT_EQ(filtered.size(), alpha.size());
    // Row 4 is 12 rows above the border and row 34 is 18 below it, so softening at the edge should
    // not reach either. An upside-down result would have its opaque rows at 24 to 39 and fail both
    // checks.
    EXPECT_GT(filtered.at<uint8_t>(4, 20), 200) << "the top stays opaque";
    EXPECT_LT(filtered.at<uint8_t>(34, 20), 50) << "the bottom stays clear";
}

TEST_F(FaceSegmentationGLTest, ZonesEyesAndTheTargetPostedToTheHost) {
    Postprocessor postprocessor(scene);
    // No picture has been processed yet, and the picture is checked before the zones.
    EXPECT_EQ(failureOf([&] { postprocessor.sendTarget(640, 64); }), "Image is not set");
    // The maps have half the picture's size. The zones still come out at 96 x 72, as the reads at
    // row 62 below rely on.
    processFace(postprocessor, landmarks, {48, 36});
    ASSERT_EQ(postprocessor.image().size(), cv::Size(W, H));
    EXPECT_EQ(postprocessor.faceZones().availableZones().size(), 5u);
    const cv::Mat bodyZone = postprocessor.faceZones().getZone(FaceZoneId::Body);
    // Addressed by row, then column: row 62, column 48 lies in the torso rectangle of rows 52 to
    // 71 and columns 24 to 71.
    EXPECT_GT(bodyZone.at<uint8_t>(62, 48), 200) << "the torso is body";
    EXPECT_LT(bodyZone.at<uint8_t>(5, 5), 30) << "the background is not";
    EXPECT_GT(postprocessor.faceZones().getZone(FaceZoneId::Face).at<uint8_t>(32, 48), 200);
    // Five zones come from the face maps and four more from the eyes. A target is refused until
    // the eyes have been added.
    EXPECT_EQ(failureOf([&] { postprocessor.sendTarget(640, 64); }), "Wrong number of facezones: 5");

    // Zones must share one size, and 10 x 10 does not match the picture's 96 x 72. The count of
    // five afterwards shows that no eye zone was left behind by the failed call.
    EXPECT_EQ(failureOf([&] {
                  const auto small = eyeTexture(10, 10);
                  postprocessor.addEyes(small, small, small, small, {10, 10});
              }),
              "Can't add zone with different size");
    EXPECT_EQ(postprocessor.faceZones().availableZones().size(), 5u);
    const auto eyes = eyeTexture(W, H);
    postprocessor.addEyes(eyes, eyes, eyes, eyes, {W, H});
    // The second call replaces the eye zones instead of adding to them: 5 + 4 stays 9 and does not
    // become 13.
    postprocessor.addEyes(eyes, eyes, eyes, eyes, {W, H});
    EXPECT_EQ(postprocessor.faceZones().availableZones().size(), 9u);
    EXPECT_NEAR(postprocessor.faceZones().getZone(FaceZoneId::Iris).at<uint8_t>(10, 10), 128, 1);

    postprocessor.sendTarget(640, 64);
    ASSERT_EQ(host->requests.size(), 1u);
    EXPECT_EQ(host->requests[0]->uri, "app://ombrels/send-target");
    EXPECT_EQ(host->requests[0]->method, "POST");
    EXPECT_EQ(host->requests[0]->kind, 4);
    // The length is passed on explicitly because the blob is binary and may contain zero bytes,
    // which would cut short a string built from the pointer alone.
    const auto [data, size] = host->requests[0]->payload.getDataBuffer();
    const auto target = BV::Ombrels::Testing::targetSegmentationResultFromData(std::string(data, size));
    EXPECT_EQ(target.faceZones.availableZones().size(), 9u);
    // Has to stop the test when it fails, since the next line dereferences the first entry.
    ASSERT_EQ(target.alphas.size(), 1u);
    const cv::Mat head = target.alphas.begin()->second;
    EXPECT_GT(head.at<uint8_t>(32, 48), 200) << "the face is in the head";
    // Row 62, column 30 is torso: part of the body zone, but not of the head.
    EXPECT_LT(head.at<uint8_t>(62, 30), 50) << "the torso is not";
}

// A lens script drives one whole target through the script binding: it creates the
// postprocessor, hands it the picture, 68 landmarks and six maps, adds the eyes and
// sends the target. The posted blob is what the native packing gives for those inputs,
// and it reads back to exactly what was packed.
TEST_F(FaceSegmentationGLTest, AScriptRoundTripsItsTargetBlob) {
    // The native textures reach the script as the globals picture and eyes. duk_put_global_string
    // pops the value it stores, so the Duktape stack is level again after each pair.
    duk_context* c = scene->getScriptManager()->getEngine()->getContext();
    dukglue::detail::Pusher<std::shared_ptr<Primitives::Texture>>::push(c, picture);
    duk_put_global_string(c, "picture");
    dukglue::detail::Pusher<std::shared_ptr<Primitives::Texture>>::push(c, eyeTexture(W, H));
    duk_put_global_string(c, "eyes");

    std::ostringstream script;
    // Nine significant digits are enough to bring a float back exactly from text. Without them the
    // script's landmarks and maps would differ slightly from the native ones, and the byte
    // comparison of the blobs would fail.
    script << std::setprecision(9)
           << "var p = FaceSegmentationPostprocessor.create(); globalThis.made = p; p.processFace([";
    // Leaves a comma after the last point, which a JavaScript array literal ignores: the array
    // still has 68 elements. The number lists below rely on the same rule.
    for (const glm::vec2& point : landmarks)
        script << "new vec2(" << point.x << ", " << point.y << "),";
    script << "], ";
    cv::Mat none = cv::Mat::zeros(H, W, CV_32FC1);
    // The order follows processFace's parameters: face, hair, neck, torso, accessories,
    // background. The empty map stands in for neck and accessories.
    for (const cv::Mat* map : {&face, &hair, &none, &torso, &none, &background}) {
        cv::Mat scaled;
        cv::resize(*map, scaled, cv::Size(48, 36), 0, 0, cv::INTER_LINEAR);
        script << "new Float32Array([";
        for (auto value = scaled.begin<float>(); value != scaled.end<float>(); ++value)
            script << *value << ",";
        script << "]), ";
    }
    // The appended digits make 96.9 and 72.2, which are cut to whole pixels. Adding the eyes twice
    // again checks that they are replaced.
    script << "picture, new vec2(" << W << ".9, " << H << ".2), new vec2(48, 36), 64);"
           << "for (var i = 0; i < 2; ++i) p.addEyes(eyes, eyes, eyes, eyes, new vec2(" << W << ", " << H << "));"
           << "p.sendTarget(640, 64); return 'sent';";
    ASSERT_EQ(lens->run(script.str()), "sent");

    // The script stored its object in a global, so it is still reachable after the script has
    // returned. The shared pointer read here then keeps it alive once the stack value is popped.
    duk_get_global_string(c, "made");
    const auto made = dukglue::detail::ArgReader<std::shared_ptr<Postprocessor>>::read(c, -1, 0);
    duk_pop(c);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(host->requests.size(), 1u);
    EXPECT_EQ(host->requests[0]->uri, "app://ombrels/send-target");
    const auto [data, size] = host->requests[0]->payload.getDataBuffer();
    const std::string blob(data, size);
    using BV::Ombrels::FaceSegmentation::TargetSegmentationResultSerializator;
    EXPECT_TRUE(
        TargetSegmentationResultSerializator::isDataSupported(reinterpret_cast<const unsigned char*>(data), size));

    // One row per point, x in column 0 and y in column 1, built from the fixture's floats and not
    // from the script's object.
    cv::Mat_<float> points(static_cast<int>(landmarks.size()), 2);
    for (int i = 0; i < points.rows; ++i) {
        points(i, 0) = landmarks[static_cast<std::size_t>(i)].x;
        points(i, 1) = landmarks[static_cast<std::size_t>(i)].y;
    }
    // Built from the script object's own picture, zones and filter, with the same 640 and 64 that
    // the script passed. The blobs can match byte for byte only if the GPU filter gives the same
    // result for the same input.
    BV::Ombrels::FaceSegmentation::TargetSegmentationResult expected(
        made->image(), points, made->faceZones(),
        [&](cv::Mat guide, cv::Mat alpha) { return made->guidedFilterFn(guide, alpha); }, 640, 64);
    const cv::Mat head = expected.getAlpha(BV::Ombrels::Common::SegmentationType::HEAD);
    EXPECT_EQ(blob, TargetSegmentationResultSerializator::targetSegmentationResultToData(expected));

    const auto target = BV::Ombrels::Testing::targetSegmentationResultFromData(blob);
    // The picture travels as a JPEG, so it cannot equal the original. The reference goes through
    // the same encoding at quality 75 and is decoded again, after which a difference of exactly
    // zero can be demanded.
    const cv::Mat jpeg = BV::Ombrels::Common::cvMatJpgFromData(BV::Ombrels::Common::cvMatJpgToData(made->image(), 75));
    // cv::norm throws on matrices of different sizes, so the sizes are settled first.
    ASSERT_EQ(target.image.size(), made->image().size());
    EXPECT_EQ(cv::norm(target.image, jpeg, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(target.landmarks, points, cv::NORM_INF), 0.0);
    EXPECT_TRUE(target.auxiliary.empty());
    // The loop below asks the target for each zone the object has, so the two sets have to agree
    // before it runs.
    ASSERT_EQ(target.faceZones.availableZones(), made->faceZones().availableZones());
    EXPECT_EQ(target.faceZones.availableZones().size(), 9u);
    for (const FaceZoneId id : made->faceZones().availableZones())
        EXPECT_EQ(cv::norm(target.faceZones.getZone(id), made->faceZones().getZone(id), cv::NORM_INF), 0.0)
            << static_cast<int>(id);
    ASSERT_EQ(target.alphas.size(), 1u);
    EXPECT_EQ(target.alphas.begin()->first, BV::Ombrels::Common::SegmentationType::HEAD);
    EXPECT_EQ(cv::norm(target.alphas.begin()->second, head, cv::NORM_INF), 0.0);
}

TEST_F(FaceSegmentationGLTest, BadArgumentsChangeNothing) {
    Postprocessor postprocessor(scene);
    processFace(postprocessor, landmarks, {W, H});
    // A plain copy of a cv::Mat shares its pixels, so a change to the picture in place would show
    // in both and go unnoticed. The clone keeps the old pixels apart.
    const cv::Mat before = postprocessor.image().clone();
    const std::vector<glm::vec2> few(landmarks.begin(), landmarks.begin() + 30);
    // An empty list and a list that is too short give different messages.
    EXPECT_EQ(failureOf([&] { processFace(postprocessor, {}, {W, H}); }), "No landmarks");
    EXPECT_EQ(failureOf([&] { processFace(postprocessor, few, {W, H}); }), "Not enough landmarks: 30");
    Floats shortArray(std::vector<float>(100, 0.0f));
    Floats ok(H, W, 0.5f);
    // The torso is the fourth array, so the three before it have already passed their check when
    // this one fails. 96 x 72 = 6912 floats are needed, and 100 are there.
    EXPECT_EQ(failureOf([&] {
                  postprocessor.processFace(landmarks, ok.array, ok.array, ok.array, shortArray.array, ok.array,
                                            ok.array, picture, {W, H}, {W, H}, 64);
              }),
              "Array torso holds 100 floats, shape needs 6912");
    // Checked after three refused calls: the picture and the five zones are still those of the one
    // good call.
    EXPECT_EQ(cv::norm(postprocessor.image(), before, cv::NORM_INF), 0.0);
    EXPECT_EQ(postprocessor.faceZones().availableZones().size(), 5u);
}

TEST_F(FaceSegmentationGLTest, ScriptsCreateItAtTheInternalLevel) {
    // Two arguments satisfy the binding, so the call reaches the object, whose exception comes
    // back to the script as an error. With one argument the binding itself refuses.
    EXPECT_EQ(lens->eval("FaceSegmentationPostprocessor.create().sendTarget(1, 2)"), "ERROR: Image is not set");
    EXPECT_EQ(lens->eval("FaceSegmentationPostprocessor.create().sendTarget(1)"),
              "ERROR: Wrong argument number count, expected 2, got 1");
    // The call accepts a byte array and returns nothing, so typeof sees undefined.
    EXPECT_EQ(lens->eval("typeof FaceSegmentationPostprocessor.create().debug(new Uint8Array(4))"), "undefined");
    // Reopened with 50 in place of 25, the lens no longer has the class among its globals.
    lens->open(nullptr, 50);
    EXPECT_EQ(lens->eval("typeof FaceSegmentationPostprocessor"), "undefined");
}

}  // namespace
}  // namespace BV::Diorel::Features::Ombrels
