// The reconstruction component over results made here and a back end that records the
// textures it is asked for: the tracker's requirement and parameters, a result taken
// once and again after startReconstruction, the grid mesh in its topologies (32-bit
// indices past 16-bit reach), the ROAM height map, refused and repacked views, and the
// script surface.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <opencv2/core.hpp>

#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Components/Capture/Reconstruction.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::ReconstructionDepthmap;
using BV::Diorel::Components::Reconstruction;
using BV::Diorel::Primitives::IndexType;
using BV::Diorel::Primitives::Topology;
using BV::Graphics::INativeTexture;

namespace {

// Keeps the pixels it was created with.
class RecordedTexture final : public INativeTexture {
public:
    // Copies the pixels while the creator's buffer is still there, since the descriptor only
    // points at it. Both formats known here take 4 bytes a texel, so a 2 x 3 map gives 24 bytes;
    // another format, or a null data pointer, leaves `pixels` empty.
    explicit RecordedTexture(const Rendering::TextureCreationDescriptor& d) : descriptor(d) {
        const std::size_t texel = d.format == Format::R32F || d.format == Format::RGBA8 ? 4 : 0;
        const auto* bytes = static_cast<const uint8_t*>(d.data);
        if (bytes)
            pixels.assign(bytes, bytes + std::size_t(d.width) * d.height * texel);
        // The kept descriptor must not hold on to a buffer that belongs to the caller and may be
        // gone by the time a test looks.
        descriptor.data = nullptr;
    }
    int getTextureType() const override { return 0; }
    int getResourceType() const override { return 0; }
    unsigned memoryUsage() const override { return static_cast<unsigned>(pixels.size()); }
    unsigned getWidth() const override { return descriptor.width; }
    unsigned getHeight() const override { return descriptor.height; }
    unsigned getDepth() const override { return 1; }
    unsigned getMipmapCount() const override { return 1; }
    unsigned getArraySize() const override { return 1; }
    Format getFormat() const override { return descriptor.format; }
    unsigned getSamples() const override { return 1; }
    MipmapMode getMipmapMode() const override { return MipmapMode::None; }
    // Updates are dropped, so `pixels` keeps showing what the texture was created with.
    void update(const void*, unsigned) override {}
    void update(unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, const void*, unsigned) override {}
    void invalidateMipmaps() override {}

    Rendering::TextureCreationDescriptor descriptor;
    std::vector<uint8_t> pixels;
};

class RecordingTextureResolver final : public Resolver {
public:
    INativeTexture* createPlatformTexture(const std::shared_ptr<BV::TextureBase>&,
                                          INativeTexture::Format) const override {
        return nullptr;
    }
    // The overload that matters here: what it makes is a RecordedTexture, and Lens::depthTexture
    // relies on that for its unchecked downcast. The pointer is handed out raw and not kept, so
    // the resolver never frees it.
    INativeTexture* createPlatformTexture(const Rendering::TextureCreationDescriptor& d) const override {
        return new RecordedTexture(d);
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

// A valid result of the given views, focal length 1 and depths 2 to 8 unless told.
class ReconstructionFrame final : public Infrastructure::ITrackingFrame {
public:
    // Fills the result that `data` already carries; result() dereferences it without a check, so
    // TrackingData has to come with its reconstruction data in place. A test can still change the
    // result through result() before handing the frame over.
    explicit ReconstructionFrame(std::vector<ReconstructionDepthmap> views, float minDepth = 2.0f,
                                 float maxDepth = 8.0f) {
        result().isReconstructionAvailable = true;
        result().depthmapFocalLength = {1.0f, 1.0f};
        result().depthmapMinDepth = minDepth;
        result().depthmapMaxDepth = maxDepth;
        result().depthmaps = std::move(views);
    }
    int32_t getCameraType() const override { return 1; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    // Points into the frame itself, so the frame has to outlive the update it is passed to.
    const BV::TrackingData* getTrackingData() const override { return &data; }
    BV::ReconstructionData& result() { return *data.reconstructionData; }
    BV::TrackingData data;
};

// A depth map of rows x cols whose samples are given row by row (or all `fill`).
cv::Mat depthMap(int rows, int cols, std::vector<float> samples = {}, float fill = 0.5f) {
    // The fill comes first and the samples overwrite it from the top left, so a short list leaves
    // the rest at `fill`. With 6 columns, sample 7 lands in row 7 / 6 = 1, column 7 % 6 = 1. More
    // samples than cells would write past the matrix.
    cv::Mat depth(rows, cols, CV_32FC1, cv::Scalar(fill));
    for (std::size_t i = 0; i < samples.size(); ++i)
        depth.at<float>(static_cast<int>(i) / cols, static_cast<int>(i) % cols) = samples[i];
    return depth;
}

// Assigning a cv::Mat shares its pixels and keeps its row stride, so a slice passed in stays a
// slice in the view; the packing test depends on it. The image gets the size of the depth map, and
// the rotation is not the identity, so that a lost one shows.
ReconstructionDepthmap view(cv::Mat depth, glm::vec3 position = glm::vec3(0.0f)) {
    ReconstructionDepthmap made;
    made.depth = depth;
    made.image = cv::Mat(depth.rows, depth.cols, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    made.position = position;
    made.rotation = glm::angleAxis(0.5f, glm::vec3(0.0f, 1.0f, 0.0f));
    return made;
}

// Widens both index sizes to 32 bits so that tests compare one kind of list. `indices` is a byte
// buffer: each step copies 2 or 4 bytes into a zeroed value, which reads a 16-bit index correctly
// on a little-endian machine. An incomplete index at the end is left out.
std::vector<uint32_t> indicesOf(const BV::Diorel::Primitives::Mesh& mesh) {
    std::vector<uint32_t> out;
    const std::size_t size = mesh.indexType == IndexType::UInt32 ? 4 : 2;
    for (std::size_t at = 0; at + size <= mesh.indices.size(); at += size) {
        uint32_t value = 0;
        std::memcpy(&value, mesh.indices.data() + at, size);
        out.push_back(value);
    }
    return out;
}

// Reads the byte buffer as plain floats, 8 to a vertex: the position in 0 to 2, the direction 0,
// 0, 1 of the grid mesh in 3 to 5 and the map coordinates in 6 and 7. Component k of vertex n is
// thus at n * 8 + k.
std::vector<float> verticesOf(const BV::Diorel::Primitives::Mesh& mesh) {
    std::vector<float> out(mesh.vertices.size() / sizeof(float));
    if (!out.empty())
        std::memcpy(out.data(), mesh.vertices.data(), out.size() * sizeof(float));
    return out;
}

// Turns the exception into text, so a test checks the message, its trailing newline included, and
// not just that something was thrown. A call that returns normally gives "no failure", which
// matches none of the expected messages.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// One scene with one reconstruction component on its first root object. The member initialisers
// run before the constructor body, so the scene exists when the object is added. Being the first
// object matters too: eval() finds the component through root object 0.
struct Lens {
    Lens() {
        object = scene->addSceneObject("o");
        component = std::dynamic_pointer_cast<Reconstruction>(object->createComponent(Reconstruction::typeNameString));
    }
    // One frame of the scene's tracking system with the given results.
    void frame(ReconstructionFrame& f) {
        // The order matters: the tracking system is given the frame first, and only then are the
        // consumers, this component among them, run over it.
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&f);
        scene->getSystem<Infrastructure::TrackingSystem>()->updateTrackingDataConsumers();
    }
    // Asks through the scene's tracking system, as a tracker would. Each call uses up a pending
    // start or end request, so a test that needs both flags has to read them from the same
    // returned copy.
    BV::Tracking::Reconstruction::TrackerParams handOver() {
        BV::TrackingParameters parameters;
        scene->getSystem<Infrastructure::TrackingSystem>()->updateTrackingParameters(parameters);
        return *parameters.reconstructionParameters;
    }
    // Null while the component has no render mesh, so that a test can assert on it before looking
    // inside.
    std::shared_ptr<BV::Diorel::Primitives::Mesh> mesh() const {
        const auto renderMesh = component->getDepthmapMesh();
        return renderMesh ? renderMesh->getOrLoadMesh() : nullptr;
    }
    // `source` is placed after a `return`, so it must be a single expression; several assignments
    // are joined with commas inside parentheses. A script exception comes back as text beginning
    // with "ERROR: " and does not leave this call.
    std::string eval(const std::string& source) {
        return Testing::evalScript(*scene, "(function (r) { return " + source +
                                               "; })(scene.getRootObject(0).getComponent('Component.Reconstruction'))");
    }
    // The message of the exception a frame ends with; empty when it ends normally. The
    // component's exceptions leave the scene's tracking walk.
    std::string frameError(ReconstructionFrame& f) {
        try {
            frame(f);
        } catch (const BV::Exception& error) {
            return error.what();
        }
        return {};
    }
    // at() throws for a view that is not there. The cast holds because the resolver below creates
    // nothing but RecordedTexture from a descriptor.
    const RecordedTexture& depthTexture(std::size_t i) const {
        return static_cast<const RecordedTexture&>(*component->getDepthmaps().at(i).depthTexture);
    }

    // Members are destroyed in reverse order: the component and object references go first, then
    // the scene, and the session and resources last, so what the scene uses outlives it. Keep the
    // declarations in this order.
    Infrastructure::SharedResources resources{std::make_shared<RecordingTextureResolver>()};
    Infrastructure::SharedResources::Session session{resources};
    // The component type is refused in a PUBLIC scene, as the last test shows, so the fixture
    // needs the INTERNAL level.
    std::unique_ptr<Scene> scene = Testing::makeScene(BV::Diorel::Infrastructure::VisibilityLevel::INTERNAL);
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<Reconstruction> component;
};

TEST(Reconstruction, AsksForItsTrackersAndHandsOverParametersWithOneFrameRequests) {
    Lens lens;
    ASSERT_NE(lens.component, nullptr);
    EXPECT_EQ(lens.scene->getSystem<Infrastructure::TrackingSystem>()->getTrackingRequirements(), 0x1000220u);

    // Values never set read as 0 or false in script, although the tracker parameters keep them
    // unset; the has_value checks below tell the two apart.
    EXPECT_EQ(lens.eval("r.viewLevel + ',' + r.multiDepthmap + ',' + r.dataTermStrength"), "0,false,0");
    EXPECT_EQ(lens.eval("(r.viewLevel = 3, r.minDepth = 0.25, r.doFinalBundle = true, r.viewLevel)"), "3");
    // Starting and ending before any hand-over leaves both requests pending; the later one does
    // not cancel the earlier.
    EXPECT_EQ(lens.eval("(r.startReconstruction(), r.endReconstruction(), 'ok')"), "ok");
    // A number is not converted to a boolean. The refused write also leaves the parameter unset,
    // which the check on `first.multiDepthmap` confirms.
    EXPECT_NE(lens.eval("r.multiDepthmap = 1").find("Value is not a boolean"), std::string::npos);

    const auto first = lens.handOver();
    EXPECT_TRUE(first.startRequested);
    EXPECT_TRUE(first.endRequested);
    EXPECT_EQ(first.viewLevel, 3);
    EXPECT_EQ(first.minDepth, 0.25);
    EXPECT_EQ(first.doFinalBundle, true);
    EXPECT_FALSE(first.multiDepthmap.has_value());
    EXPECT_FALSE(first.depthmapLevel.has_value());

    const auto second = lens.handOver();
    EXPECT_FALSE(second.startRequested);
    EXPECT_FALSE(second.endRequested);
    EXPECT_EQ(second.viewLevel, 3);  // parameters stay

    // The hand-over is a const operation of the tracking user that still clears the requests.
    lens.component->startReconstruction();
    // Called through the const interface and past the tracking system, so the hand-over after it
    // can only find the request already cleared by this one.
    const Infrastructure::IUseTracking& user = *lens.component;
    BV::TrackingParameters parameters;
    user.updateTrackingParameters(parameters);
    EXPECT_TRUE(parameters.reconstructionParameters->startRequested);
    EXPECT_FALSE(lens.handOver().startRequested);
}

TEST(Reconstruction, BeforeAnyResultNothingIsServed) {
    Lens lens;
    EXPECT_EQ(lens.component->getDepthmapCount(), 0);
    EXPECT_EQ(lens.component->getDepthmapFocalLength(), glm::vec2(0.0f));
    EXPECT_FALSE(lens.component->isReconstructionAvailable());
    // Textures and poses fail with an exception, while the mesh getter returns null and writes to
    // the log. The capture has to exist before the getter is called for its message to be counted.
    BV::Testing::LogCapture log;
    EXPECT_EQ(failureOf([&] { lens.component->getDepthmapTexture(); }), "invalid depthmap texture\n");
    EXPECT_EQ(failureOf([&] { lens.component->getImageTextureByIndex(-1); }), "invalid depthmap texture\n");
    EXPECT_EQ(failureOf([&] { lens.component->getDepthmapRotationByIndex(0); }), "invalid depthmap texture\n");
    EXPECT_EQ(lens.component->getDepthmapMesh(), nullptr);
    // Checked straight after the single call above; the script line below asks for the mesh again.
    EXPECT_EQ(log.count("invalid depthmap mesh"), 1u);
    EXPECT_EQ(lens.eval("r.getDepthmapMesh()"), "null");
    EXPECT_EQ(lens.eval("r.getDepthmapTextureByIndex(0)"), "ERROR: invalid depthmap texture\n");

    // A result flagged valid without views has no depth map: it is not taken.
    ReconstructionFrame empty{std::vector<ReconstructionDepthmap>{}};
    lens.frame(empty);
    EXPECT_FALSE(lens.component->isReconstructionAvailable());
    EXPECT_EQ(lens.component->getDepthmapCount(), 0);
}

TEST(Reconstruction, TakesOneResultUntilStartedAgain) {
    Lens lens;
    // Two views of different sizes, the second with its own position, so an answer taken from the
    // wrong index would not match.
    ReconstructionFrame first({view(depthMap(2, 3)), view(depthMap(4, 5), {1, 2, 3})});
    lens.frame(first);
    EXPECT_TRUE(lens.component->isReconstructionAvailable());
    EXPECT_EQ(lens.component->getDepthmapCount(), 2);
    EXPECT_EQ(lens.component->getDepthmapMinDepth(), 2.0f);
    EXPECT_EQ(lens.component->getDepthmapMaxDepth(), 8.0f);
    EXPECT_EQ(lens.component->getDepthmapPositionByIndex(1), glm::vec3(1, 2, 3));
    EXPECT_EQ(lens.component->getDepthmapRotationByIndex(1), first.result().depthmaps[1].rotation);
    // Format, width and height come from the descriptor that RecordedTexture kept. The map has 4
    // rows and 5 columns, so swapped dimensions would show as 4 x 5.
    const auto& entry = lens.component->getDepthmaps().at(1);
    EXPECT_EQ(entry.depthTexture->getFormat(), INativeTexture::Format::R32F);
    EXPECT_EQ(entry.imageTexture->getFormat(), INativeTexture::Format::RGBA8);
    EXPECT_EQ(entry.depthTexture->getWidth(), 5u);
    EXPECT_EQ(entry.depthTexture->getHeight(), 4u);
    EXPECT_NE(lens.component->getImageTextureByIndex(1), nullptr);
    EXPECT_EQ(lens.eval("r.getDepthmapCount() + ',' + r.isReconstructionAvailable()"), "2,true");
    const auto firstMesh = lens.component->getDepthmapMesh();
    ASSERT_NE(firstMesh, nullptr);

    ReconstructionFrame second({view(depthMap(3, 3))}, 1.0f, 4.0f);
    lens.frame(second);  // consumed: ignored
    // Availability speaks of the latest frame only: it drops as soon as a frame brings nothing
    // that is taken, while the views and the mesh of the earlier result are still served.
    EXPECT_FALSE(lens.component->isReconstructionAvailable());
    EXPECT_EQ(lens.component->getDepthmapCount(), 2);
    EXPECT_EQ(lens.component->getDepthmapMesh(), firstMesh);

    // A new start drops the mesh at once but leaves the textures until the next result replaces
    // them, so there is a stretch with views and no mesh.
    lens.component->startReconstruction();
    EXPECT_EQ(lens.component->getDepthmapMesh(), nullptr);
    EXPECT_NE(lens.component->getDepthmapTextureByIndex(1), nullptr);  // still served
    lens.frame(second);
    EXPECT_TRUE(lens.component->isReconstructionAvailable());
    EXPECT_EQ(lens.component->getDepthmapCount(), 1);
    EXPECT_EQ(lens.component->getDepthmapMaxDepth(), 4.0f);
    BV::Testing::LogCapture log;
    // The new result has one view where the old one had two. Index 1 has to fail now: the whole
    // set is replaced, not overwritten entry by entry.
    EXPECT_EQ(failureOf([&] { lens.component->getDepthmapTextureByIndex(1); }), "invalid depthmap texture\n");
}

TEST(Reconstruction, GridMeshInEachBuildableTopology) {
    struct Case {
        Topology topology;
        std::vector<uint32_t> indices;
    };
    // Vertices are numbered row by row, so a 2 x 2 map is 0 1 over 2 3. Its one cell gives the
    // triangles 0 1 3 and 3 2 0; the lines join each vertex to its right and lower neighbours, so
    // no edge comes twice.
    const Case cases[] = {{Topology::Triangles, {0, 1, 3, 3, 2, 0}},
                          {Topology::Lines, {0, 1, 0, 2, 1, 3, 2, 3}},
                          {Topology::Points, {0, 1, 2, 3}}};
    for (const Case& c : cases) {
        Lens lens;
        // Has to come before the frame, because the mesh is built while the result is being taken.
        lens.component->setMeshTopology(c.topology);
        // The first two samples are the ends of the range, 0 and 1, so the depth limits can be
        // read straight off vertices 0 and 1.
        ReconstructionFrame f({view(depthMap(2, 2, {0.0f, 1.0f, 0.5f, 0.5f}))});
        lens.frame(f);
        const auto mesh = lens.mesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->topology, c.topology);
        EXPECT_EQ(mesh->indexType, IndexType::UInt16);
        EXPECT_EQ(indicesOf(*mesh), c.indices) << static_cast<int>(c.topology);
        const std::vector<float> v = verticesOf(*mesh);
        ASSERT_EQ(v.size(), 4u * 8u);
        EXPECT_FLOAT_EQ(v[2], 200.0f);   // s 0: 100 x minDepth
        EXPECT_FLOAT_EQ(v[10], 800.0f);  // s 1: 100 x maxDepth
        // The pixel centre of column 0 in a width of 2 is 0.5 / 2 = 0.25, which is -0.25 from the
        // middle. At focal length 1 and depth 200 that gives x = -50. The same 0.25 appears
        // uncentred as the map coordinates in the next check.
        EXPECT_FLOAT_EQ(v[0], -0.25f * 200.0f);
        EXPECT_EQ(std::vector<float>(v.begin() + 3, v.begin() + 8), (std::vector<float>{0, 0, 1, 0.25f, 0.25f}));
    }

    // An odd map's centre pixel lies on the axis.
    Lens odd;
    ReconstructionFrame f({view(depthMap(3, 3))});
    odd.frame(f);
    const std::vector<float> v = verticesOf(*odd.mesh());
    // Vertex 4 of a 3 x 3 map is row 1, column 1, with its centre at 1.5 / 3 - 0.5 = 0, so x and y
    // vanish at whatever depth. Leaving out the half pixel would move it off the axis.
    EXPECT_FLOAT_EQ(v[4 * 8 + 0], 0.0f);
    EXPECT_FLOAT_EQ(v[4 * 8 + 1], 0.0f);
}

TEST(Reconstruction, LargeGridsTakeThirtyTwoBitIndices) {
    Lens lens;
    // 300 x 300 makes 90000 vertices, more than the 65536 that 16-bit indices can tell apart; with
    // those, the highest index would wrap.
    ReconstructionFrame f({view(depthMap(300, 300))});
    lens.frame(f);
    const auto mesh = lens.mesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->indexType, IndexType::UInt32);
    const std::vector<uint32_t> indices = indicesOf(*mesh);
    // A grid has one cell fewer than pixels each way, and two triangles, so 6 indices, to a cell:
    // 299 x 299 x 6 = 536406.
    EXPECT_EQ(indices.size(), 299u * 299u * 6u);
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), 300u * 300u - 1u);
    // Each cell ends with 3 2 0 in the numbering of the 2 x 2 case, so the last index but one is
    // the cell's lower left corner: row 299, column 298, that is 89998.
    EXPECT_EQ(indices[indices.size() - 2], 299u * 300u + 298u);  // W of the last cell
}

TEST(Reconstruction, UnbuildableTopologyIsReportedOnceAndTheNextStartBuildsAgain) {
    Lens lens;
    lens.component->setMeshTopology(Topology::TriangleStrip);
    ReconstructionFrame f({view(depthMap(2, 2))});
    // The failure leaves the frame once; the result is then consumed.
    EXPECT_EQ(lens.frameError(f), "Reconstruction Mesh: Topology not set/supported");
    // The same frame again raises nothing, because the result counts as consumed even though its
    // mesh failed. Otherwise the exception would come back with every frame.
    EXPECT_EQ(lens.frameError(f), "");
    EXPECT_FALSE(lens.component->isReconstructionAvailable());
    // The views are taken before the mesh is built, so a failed mesh still leaves the one depth
    // map served.
    EXPECT_EQ(lens.component->getDepthmapCount(), 1);  // the textures were taken

    lens.component->setMeshTopology(Topology::Points);
    // Changing the topology does not by itself bring the consumed result back; the start is what
    // lets the same frame be taken again.
    lens.component->startReconstruction();
    lens.frame(f);
    EXPECT_TRUE(lens.component->isReconstructionAvailable());
    EXPECT_EQ(indicesOf(*lens.mesh()).size(), 4u);

    // Any number is kept; one outside the mesh's enumeration is refused the same way.
    EXPECT_EQ(lens.eval("(r.meshTopology = 42, r.startReconstruction(), r.meshTopology)"), "42");
    EXPECT_EQ(lens.frameError(f), "Reconstruction Mesh: Topology not set/supported");
    EXPECT_FALSE(lens.component->isReconstructionAvailable());

    // A map without pixels builds an empty mesh whatever the topology.
    lens.component->setMeshTopology(Topology::LineStrip);
    // Calls the builder directly, with the strip topology that would be refused for a map with
    // pixels.
    EXPECT_NO_THROW(lens.component->buildDepthmapMesh(cv::Mat(0, 0, CV_32FC1)));
    EXPECT_TRUE(lens.mesh()->vertices.empty());
    EXPECT_EQ(lens.mesh()->topology, Topology::LineStrip);
}

TEST(Reconstruction, RoamHeightMapIsAnUnindexedTriangleListLookingAlongMinusZ) {
    Lens lens;
    EXPECT_EQ(lens.eval("(r.useROAM = true, r.meshTopology = 4, r.threshold = 0.001, r.subdivisionDepth = 6, "
                        "r.isROAMReconstructionSupported())"),
              "true");
    EXPECT_EQ(lens.component->getROAMSubdivisionDepth(), 6);
    // A map of one constant value puts every vertex at the same depth, so z can be checked without
    // knowing how the surface was subdivided.
    ReconstructionFrame f({view(depthMap(9, 9))});
    lens.frame(f);
    ASSERT_TRUE(lens.component->isReconstructionAvailable());
    const auto mesh = lens.mesh();
    EXPECT_EQ(mesh->topology, Topology::Triangles);
    EXPECT_EQ(mesh->indexType, IndexType::None);
    const std::vector<float> v = verticesOf(*mesh);
    ASSERT_FALSE(v.empty());
    // Without indices, each triangle has its own three vertices of 8 floats, so the length must
    // divide by 24.
    ASSERT_EQ(v.size() % 24, 0u);
    // s 0.5 between depths 2 and 8: 2 x 8 / (8 - 6 x 0.5) = 3.2, in scene units.
    for (std::size_t i = 0; i < v.size(); i += 8)
        EXPECT_NEAR(v[i + 2], -320.0f, 1e-2f);

    // A map of one row spans a line: zero-area triangles in the plane y = 0.
    lens.component->buildHeightMap(depthMap(1, 4));
    const auto line = lens.mesh();
    // A rebuild makes a new mesh and does not refill the old one. `mesh` still holds the old one,
    // so its address cannot have been reused and the comparison means something.
    ASSERT_NE(line, mesh);
    const std::vector<float> onLine = verticesOf(*line);
    // Two triangles of three vertices each, all on the line that the single row spans.
    ASSERT_EQ(onLine.size(), 6u * 8u);
    // The map was given to the builder without a frame, yet z is -320 again: the depth range of
    // the last result taken still applies.
    for (std::size_t i = 0; i < onLine.size(); i += 8) {
        EXPECT_EQ(onLine[i + 1], 0.0f) << i;
        EXPECT_NEAR(onLine[i + 2], -320.0f, 1e-2f) << i;
    }
    // The tessellator refuses a map without samples; the mesh stays.
    EXPECT_THROW(lens.component->buildHeightMap(cv::Mat()), BV::Exception);
    EXPECT_EQ(lens.mesh(), line);
}

TEST(Reconstruction, ViewsArePackedOrRefusedBeforeUpload) {
    Lens lens;
    // A column slice of a wider map: rows are not contiguous.
    cv::Mat wide = depthMap(3, 6, {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
    // Columns 1 and 2 of a map 6 wide: each row holds 2 floats, but the next row starts 6 floats
    // further on.
    ReconstructionFrame sliced({view(wide.colRange(1, 3))});
    lens.frame(sliced);
    ASSERT_TRUE(lens.component->isReconstructionAvailable());
    const RecordedTexture& texture = lens.depthTexture(0);
    ASSERT_EQ(texture.pixels.size(), 6u * sizeof(float));
    std::vector<float> seen(6);
    std::memcpy(seen.data(), texture.pixels.data(), texture.pixels.size());
    // Rows 0 to 2 of the slice, end to end. Copying 6 floats straight from its start would have
    // run on along row 0 and given 0.3 in third place instead of 0.7.
    EXPECT_EQ(seen, (std::vector<float>{0.1f, 0.2f, 0.7f, 0.8f, 0.5f, 0.5f}));

    // A three-channel image is refused, once, before anything is replaced.
    lens.component->startReconstruction();
    ReconstructionDepthmap rgb = view(depthMap(2, 2));
    rgb.image = cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3));
    // The refused view comes second, behind a good one. All views have to be checked before the
    // first is stored, or the 4 x 4 map would already have replaced the old one.
    ReconstructionFrame refused({view(depthMap(4, 4)), rgb});
    EXPECT_NE(lens.frameError(refused).find("is not RGBA with 8-bit channels"), std::string::npos);
    EXPECT_EQ(lens.frameError(refused), "");
    EXPECT_EQ(lens.component->getDepthmapCount(), 1);
    // Still the 2-wide slice from the first result, so the refusal left the earlier views in
    // place.
    EXPECT_EQ(lens.depthTexture(0).getWidth(), 2u);
}

TEST(Reconstruction, CopiesStartFromDefaultsAndTheTypeIsInternal) {
    Lens lens;
    // Each setting is moved off its default and a result is taken, so that anything the copy
    // carried over would show in the checks below.
    lens.component->setROAMEnabled(true);
    lens.component->setROAMSubdivisionDepth(3);
    lens.component->setMeshTopology(Topology::Lines);
    lens.component->trackerParams().viewLevel = 2;
    ReconstructionFrame f({view(depthMap(2, 2))});
    lens.frame(f);
    auto target = lens.scene->addSceneObject("target");
    auto* copy = dynamic_cast<Reconstruction*>(lens.component->copy(target.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->getROAMEnabled());
    EXPECT_EQ(copy->getROAMSubdivisionDepth(), 16);
    EXPECT_FLOAT_EQ(copy->getROAMErrorThreshold(), 0.01f);
    EXPECT_EQ(copy->getMeshTopology(), Topology::Triangles);
    EXPECT_FALSE(copy->getTrackerParams().viewLevel.has_value());
    // The copy has no views either, although its source has just taken a result.
    EXPECT_EQ(copy->getDepthmapCount(), 0);
    EXPECT_TRUE(copy->isOfType("Component.Reconstruction"));
    EXPECT_TRUE(copy->isOfType("Component"));
    EXPECT_FALSE(copy->isOfType("Component.Quor3D"));

    Serialization::Factory factory;
    // The factory's answer depends on the level passed with the name: the same type is known at
    // one and unknown at the other.
    EXPECT_TRUE(factory.hasActivator(Reconstruction::typeNameString, 25));
    EXPECT_FALSE(factory.hasActivator(Reconstruction::typeNameString, 100));
    auto publicScene = Testing::makeScene(BV::Diorel::Infrastructure::VisibilityLevel::PUBLIC);
    EXPECT_THROW(publicScene->addSceneObject("o")->createComponent(Reconstruction::typeNameString), std::exception);
}

}  // namespace
