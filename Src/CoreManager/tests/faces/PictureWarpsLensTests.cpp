// A lens of the renderer's plug-in drawn visuals run through the engine's frame call over a
// striped camera picture: a face stretch on a synthetic face (tracking data played back into
// the frames), a liquify point, images sharing one material and a particle emitter. The
// output is compared with CPU references: the picture read through the face stretch's grid
// of shifts and then through the liquify warp, the images' rectangles and the emitter's reach.

#include "Src/CoreManager/CoreManager.h"
#include "Src/CoreManager/tests/faces/FaceLensTestSupport.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/SceneRendering/Plugins/FaceStretchRenderingPlugin.h"
#include "Src/Diorel/SceneRendering/Plugins/ScenePlugins.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/SceneRendering/Plugins/ImageRenderingPlugin.h"
#include "Src/Diorel/Rendering/RenderUnitsBatcher.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/TrackingData.h"
#include "platform/particlekit/ParticleFileBuilders.h"
#include "platform/particlekit/ParticleFileWriter.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BV {
namespace {

using FaceLensTesting::HEIGHT;
using FaceLensTesting::Pixel;
using FaceLensTesting::readBack;
using FaceLensTesting::WIDTH;

constexpr float ASPECT = float(WIDTH) / HEIGHT;
constexpr float PIXELS_PER_UNIT = HEIGHT / 2.0f;  // the lens's camera sees two units from bottom to top
constexpr int STRIPE = 16;                        // pixels of each colour, side by side
constexpr int FRAMES = 12;
// The face model posed at the output's centre, this many pixels per model unit; its
// vertex nearest the centre moves MOVE_PIXELS to the right, four about HOLD_PIXELS away stay.
constexpr float POSE_SCALE = 800.0f;
constexpr float MOVE_PIXELS = 120.0f;
constexpr float HOLD_PIXELS = 200.0f;

const Pixel RED{200, 0, 0, 255};
const Pixel BLUE{0, 0, 200, 255};
const Pixel GREEN{0, 255, 0, 255};

const Diorel::Infrastructure::SceneLensLiquifyPoint LIQUIFY{{1.0f, 0.45f}, 0.3f, 3.0f};
const std::vector<Diorel::Infrastructure::SceneLensImageRect> IMAGES{{{-1.3f, 0.6f}, {0.4f, 0.3f}},
                                                                     {{-1.3f, -0.1f}, {0.3f, 0.35f}}};
const glm::vec2 EMITTER{1.2f, -0.6f};
constexpr float EMITTER_SCALE = 0.25f;

Pixel stripeAt(int x) { return (x / STRIPE) % 2 ? BLUE : RED; }

// The face as the tracker would report it: a full point set (unused by the warp) and the
// fitted model's pose.
Landmarks syntheticFace() {
    Landmarks face;
    face.size = {WIDTH, HEIGHT};
    face.points.assign(93, glm::vec2(WIDTH / 2.0f, HEIGHT / 2.0f));
    auto& pose = face.candideData.transform;
    pose.at(0, 0) = pose.at(1, 1) = pose.at(2, 2) = POSE_SCALE;
    pose.at(0, 3) = WIDTH / 2.0f;
    pose.at(1, 3) = HEIGHT / 2.0f;
    return face;
}

// The model vertex nearest the face's centre, which moves, and four held around it.
std::vector<Diorel::Infrastructure::SceneLensStretchPoint> stretchPoints() {
    Candide model(true);
    syntheticFace().setCandideWithParams(&model);
    const std::vector<glm::vec2> projected = model.getOrthogonalProjection();
    const glm::vec2 centre(WIDTH / 2.0f, HEIGHT / 2.0f);
    const auto nearest = [&](glm::vec2 to) {
        std::size_t best = 0;
        for (std::size_t v = 1; v < projected.size(); ++v)
            if (glm::distance(projected[v], to) < glm::distance(projected[best], to))
                best = v;
        return static_cast<std::int32_t>(best);
    };
    std::vector<Diorel::Infrastructure::SceneLensStretchPoint> points{
        {nearest(centre), 1.0f, glm::vec3(MOVE_PIXELS / POSE_SCALE, 0.0f, 0.0f)}};
    for (glm::vec2 offset : {glm::vec2(1, 0), glm::vec2(-1, 0), glm::vec2(0, 1), glm::vec2(0, -1)})
        if (const std::int32_t v = nearest(centre + HOLD_PIXELS * offset); v != points.front().vertex)
            points.push_back({v, 1.0f, glm::vec3(0.0f)});
    return points;
}

// The kit's emitter "sparks": 50 particles a second, two units across and standing still,
// drawn in the kit's vertex colour (white) by a material without texture stages.
std::vector<std::uint8_t> sparksFile() {
    using namespace Platform::ParticleKit;
    ParticleFileContents contents;
    contents.header.fileIdentity = 9;
    contents.materials = {Builders::material(3, {})};
    contents.root.children = {Builders::emitterEntry("sparks", {Builders::particleType("spark", 50, 1, 3, {})})};
    return writeParticleFile(contents);
}

// ---- CPU references, in device coordinates (y up) ----

glm::vec2 pixelCentre(int x, int y) { return {(x + 0.5f) / WIDTH * 2 - 1, 1 - (y + 0.5f) / HEIGHT * 2}; }
glm::vec2 toPixels(glm::vec2 world) {
    return {WIDTH / 2.0f + world.x * PIXELS_PER_UNIT, HEIGHT / 2.0f - world.y * PIXELS_PER_UNIT};
}

// The striped picture at `ndc` when half a pixel either way reads the same.
std::optional<Pixel> unambiguousAt(glm::vec2 ndc) {
    const auto column = [](float x) { return std::clamp(int(std::floor((x + 1) * 0.5f * WIDTH)), 0, WIDTH - 1); };
    const float half = 1.0f / WIDTH;
    const Pixel value = stripeAt(column(ndc.x));
    if (stripeAt(column(ndc.x - half)) != value || stripeAt(column(ndc.x + half)) != value || std::fabs(ndc.y) > 1)
        return std::nullopt;
    return value;
}

// The face-stretch shift at `ndc`, interpolated across the triangle of the grid cell that holds it.
glm::vec2 gridShift(const Diorel::Rendering::FaceStretchRenderingPlugin& plugin, glm::vec2 ndc) {
    const auto& grid = plugin.getGridVertices();
    const int columns = plugin.getColumns(), rows = plugin.getRows();
    const auto vertex = [&](int i, int j) { return grid[static_cast<std::size_t>(i * (columns + 1) + j)]; };
    const float cx = std::clamp((ndc.x + 1) / 2, 0.0f, 1.0f) * columns;
    const float cy = std::clamp((1 - ndc.y) / 2, 0.0f, 1.0f) * rows;
    const int j = std::min(int(cx), columns - 1), i = std::min(int(cy), rows - 1);
    const float u = cx - j, w = cy - i;
    const glm::vec4 a = vertex(i, j), b = vertex(i, j + 1), c = vertex(i + 1, j), d = vertex(i + 1, j + 1);
    return u + w <= 1 ? glm::vec2(a.z, a.w) + u * glm::vec2(b.z - a.z, b.w - a.w) + w * glm::vec2(c.z - a.z, c.w - a.w)
                      : glm::vec2(d.z, d.w) + (1 - u) * glm::vec2(c.z - d.z, c.w - d.w) +
                            (1 - w) * glm::vec2(b.z - d.z, b.w - d.w);
}

// Where the liquify point reads the picture for `ndc`: pushed from its centre by
// (intensity − 1) / 2 times the squared falloff within its radius (world units).
glm::vec2 liquified(glm::vec2 ndc) {
    const glm::vec2 world(ndc.x * ASPECT, ndc.y);
    const float d2 = glm::dot(world - LIQUIFY.centre, world - LIQUIFY.centre), r2 = LIQUIFY.radius * LIQUIFY.radius;
    if (d2 >= r2)
        return ndc;
    const float falloff = 1 - d2 / r2;
    return ndc + (ndc - glm::vec2(LIQUIFY.centre.x / ASPECT, LIQUIFY.centre.y)) * (LIQUIFY.intensity - 1) * 0.5f *
                     falloff * falloff;
}

// The camera picture: vertical stripes.
void paintStripes(FaceLensTesting::CameraFrame& camera) {
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            std::memcpy(&camera.bytes[(std::size_t(y) * WIDTH + std::size_t(x)) * 4], stripeAt(x).data(), 4);
}

bool near(const Pixel& a, const Pixel& b, int tolerance = 2) {
    for (int c = 0; c < 4; ++c)
        if (std::abs(int(a[c]) - int(b[c])) > tolerance)
            return false;
    return true;
}

bool isSpark(const Pixel& p) { return p[0] > 230 && p[1] > 230 && p[2] > 230; }

// Where the overlays are drawn over the warped picture.
bool inRect(int x, int y, const Diorel::Infrastructure::SceneLensImageRect& rect, float margin) {
    const glm::vec2 low = toPixels(rect.centre + glm::vec2(-rect.size.x, rect.size.y) / 2.0f) - margin;
    const glm::vec2 high = toPixels(rect.centre + glm::vec2(rect.size.x, -rect.size.y) / 2.0f) + margin;
    return x + 0.5f > low.x && x + 0.5f < high.x && y + 0.5f > low.y && y + 0.5f < high.y;
}
bool inAnImage(int x, int y, float margin) {
    return std::any_of(IMAGES.begin(), IMAGES.end(), [&](const auto& rect) { return inRect(x, y, rect, margin); });
}
// The emitter makes its particles within a unit of its object, scaled.
bool nearEmitter(int x, int y) {
    return glm::distance(glm::vec2(x + 0.5f, y + 0.5f), toPixels(EMITTER)) < 2.0f * EMITTER_SCALE * PIXELS_PER_UNIT;
}

class PictureWarpsLensTest : public FaceLensTesting::FaceLensTest {
protected:
    // The lens's output after FRAMES frames of the striped picture with the synthetic face,
    // the images batched or drawn one by one from the second frame on.
    std::vector<Pixel> run(bool batching) {
        core_.reset();
        core_ = std::make_unique<CoreManager>(host_->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
        Diorel::Infrastructure::SceneLensDescription description;
        Diorel::Infrastructure::SceneLensPictureWarps warps;
        warps.stretchPoints = stretchPoints();
        EXPECT_GE(warps.stretchPoints.size(), 3u);
        warps.liquifyPoints = {LIQUIFY};
        warps.images = IMAGES;
        warps.imageColour = glm::vec4(0.0f, 1.0f, 0.0f, 1.0f);
        warps.particleFile = sparksFile();
        warps.emitter = "sparks";
        warps.particlesCentre = EMITTER;
        warps.particlesScale = EMITTER_SCALE;
        description.pictureWarps = warps;
        // Every played frame holds the face (the nearest recorded frame is played).
        playback_ = std::make_shared<FaceLensTesting::TrackingPlayback>();
        playback_->bytes = FaceLensTesting::trackingRecording(FRAMES, 1.0 / 30.0, [](std::size_t, TrackingData& data) {
            data.faceTrackingData.faceLandmarks.push_back(syntheticFace());
        });
        core_->setMetadataPlaybackDelegate(playback_);
        core_->setMetadataPlaybackType(MetadataRecording::MetadataRecordingType::Multipart);
        useLens(lens(description));
        FaceLensTesting::CameraFrame camera(nullptr);
        paintStripes(camera);
        std::vector<Pixel> pixels = readBack(frame(camera).firstTexture);
        // The renderer is made with the first frame.
        renderer_ = dynamic_cast<Diorel::Rendering::ForwardRenderer*>(
            Diorel::Infrastructure::SharedResources::current().getRenderer());
        if (!renderer_)
            return {};
        setImagePlugin(renderer_->getBatcher(), std::make_unique<Diorel::Rendering::ImageRenderingPlugin>(batching));
        for (int i = 1; i < FRAMES; ++i)
            pixels = readBack(frame(camera).firstTexture);
        return pixels;
    }

    std::shared_ptr<FaceLensTesting::TrackingPlayback> playback_;
    Diorel::Rendering::ForwardRenderer* renderer_ = nullptr;
};

// Face stretch (order 1), then liquify (2), images (3) and particles (4) over the picture P:
// away from the overlays the output is P read at x + s(x), s the face
// stretch's grid of shifts, and around the point that picture read through the liquify
// warp; compared where that reading, and the readings half a pixel either way, agree
// clearly. The images cover their rectangles, the particles show only within the
// emitter's reach, and batching the images changes nothing.
TEST_F(PictureWarpsLensTest, WarpsImagesAndParticlesThroughTheFacadeMatchTheirCpuReferences) {
    std::vector<Pixel> unbatched;
    for (bool batching : {false, true}) {
        SCOPED_TRACE(batching ? "images batched" : "images one by one");
        const std::vector<Pixel> pixels = run(batching);
        ASSERT_NE(renderer_, nullptr);
        ASSERT_EQ(pixels.size(), std::size_t(WIDTH) * HEIGHT);
        ASSERT_EQ(imagePlugin(renderer_->getBatcher())->isBatching(), batching);
        const auto* plugin = faceStretchPlugin(renderer_->getBatcher());
        ASSERT_NE(plugin, nullptr);
        ASSERT_EQ(plugin->getColumns(), 46);
        ASSERT_EQ(plugin->getRows(), 26);
        const auto at = [&](int x, int y) { return pixels[std::size_t(y) * WIDTH + std::size_t(x)]; };
        const auto composed = [&](glm::vec2 ndc) -> std::optional<Pixel> {
            const glm::vec2 onStretched = liquified(ndc);
            const auto value = unambiguousAt(onStretched + gridShift(*plugin, onStretched));
            if (!value || onStretched == ndc)
                return value;
            // Liquify samples the stretched picture between its pixels, blending neighbours
            // that were themselves sampled: those must read the same too.
            for (const float side : {-1.0f, 1.0f}) {
                const glm::vec2 neighbour = onStretched + glm::vec2(side * 2.0f / WIDTH, 0.0f);
                if (unambiguousAt(neighbour + gridShift(*plugin, neighbour)) != value)
                    return std::nullopt;
            }
            return value;
        };

        int compared = 0, stretched = 0, liquifiedPixels = 0, mismatched = 0, imageMisses = 0;
        std::size_t sparksInside = 0, sparksOutside = 0;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                const Pixel drawn = at(x, y);
                if (isSpark(drawn))
                    ++(nearEmitter(x, y) ? sparksInside : sparksOutside);
                if (inAnImage(x, y, -2.0f)) {
                    imageMisses += !near(drawn, GREEN);
                    continue;
                }
                if (inAnImage(x, y, 2.0f) || nearEmitter(x, y))
                    continue;
                const glm::vec2 ndc = pixelCentre(x, y);
                const glm::vec2 halfPixel(1.0f / WIDTH, 0.0f);
                const auto expected = composed(ndc);
                if (!expected || composed(ndc - halfPixel) != expected || composed(ndc + halfPixel) != expected)
                    continue;
                ++compared;
                stretched += *expected != stripeAt(x);
                // Around the point the stretched picture is read through liquify: there the
                // reference differs from the face stretch alone.
                const auto stretchedOnly = unambiguousAt(ndc + gridShift(*plugin, ndc));
                liquifiedPixels += stretchedOnly && *stretchedOnly != *expected && near(drawn, *expected);
                if (!near(drawn, *expected) && ++mismatched <= 10)
                    ADD_FAILURE() << "at " << x << ", " << y << ": drawn " << int(drawn[0]) << " " << int(drawn[1])
                                  << " " << int(drawn[2]) << ", expected " << int((*expected)[0]) << " 0 "
                                  << int((*expected)[2]);
            }
        EXPECT_EQ(mismatched, 0);
        EXPECT_GT(compared, WIDTH * HEIGHT / 2);
        EXPECT_GT(stretched, 1000) << "the face stretch shows";
        EXPECT_GT(liquifiedPixels, 1000) << "the liquify point acts";
        EXPECT_EQ(imageMisses, 0) << "the images cover their rectangles";
        for (const auto& image : IMAGES) {
            const glm::vec2 right = toPixels(image.centre + glm::vec2(image.size.x / 2.0f, 0.0f));
            EXPECT_FALSE(near(at(int(right.x) + 3, int(right.y)), GREEN)) << "beside the image";
        }
        EXPECT_GT(sparksInside, 100u) << "the particles show at their emitter";
        EXPECT_EQ(sparksOutside, 0u);

        if (!batching) {
            unbatched = pixels;
            continue;
        }
        int differ = 0;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
                differ += !nearEmitter(x, y) && pixels[std::size_t(y) * WIDTH + std::size_t(x)] !=
                                                    unbatched[std::size_t(y) * WIDTH + std::size_t(x)];
        EXPECT_EQ(differ, 0) << "batched images draw what they draw one by one";
    }
}

}  // namespace
}  // namespace BV
