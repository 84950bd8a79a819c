#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/FaceMeshRegressor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Processing/Filters/ShapeDenoisingFilter.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/AttentionFaceMesh.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/AttentionFaceScore.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/CoordinateLandmarks.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/DnnModelHelpers.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/internal/PayloadFields.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Detail/HeatMapDecoding.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "src/ZavaVid/Logger.h"
#include "src/ZavaVid/ModelFile.h"
#include "src/ZavaVid/ZavaVid.h"

namespace BV {

namespace {

using DeepNetPayload::readRaw;
using DeepNetPayload::readText;
using DeepNetPayload::writeText;

// Version 2 adds whether the attention face mesh is preferred.
constexpr std::int32_t PAYLOAD_VERSION = 2;
constexpr std::uint64_t MAX_TABLE = 4096;
constexpr std::int32_t MAX_SIDE = 1024;
constexpr std::int32_t MAX_POINTS = 100000;
constexpr int EYE_CORNERS = 4;  // left outer, left inner, right outer, right inner
constexpr int RGB = 3;
// A new face's patch under the attention mesh is cut again until the mesh asks for one
// within a quarter of the followed face's re-cut bounds (0.5 % of the side, 0.75 %, half a
// degree), at most this many times. That mesh moves with its patch: settled only to the
// followed bounds, a new face's first landmarks lay up to half a pixel from where the
// following frames put them on a small face (23 px between the eyes), a jump at its
// second frame.
constexpr float ATTENTION_SETTLED_WITHIN = 0.25f;
constexpr int ATTENTION_SETTLING_PASSES = 8;

// Loaded instances of one kind; a busy one makes the caller load another, which stays.
template <typename T>
class InstancePool {
public:
    explicit InstancePool(std::function<std::unique_ptr<T>()> load) : load_(std::move(load)) {}

    struct Lease {
        InstancePool* pool;
        std::unique_ptr<T> instance;
        Lease(InstancePool* p, std::unique_ptr<T> i) : pool(p), instance(std::move(i)) {}
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (instance)
                pool->give(std::move(instance));
        }
    };

    Lease take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                Lease lease{this, std::move(idle_.back())};
                idle_.pop_back();
                return lease;
            }
        }
        return Lease{this, load_()};
    }

private:
    void give(std::unique_ptr<T> instance) {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(instance));
    }

    std::function<std::unique_ptr<T>()> load_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<T>> idle_;
};

// One network's loaded instances.
class NetworkPool : public InstancePool<ZavaVid::ZavaVid> {
public:
    NetworkPool(FaceMeshNetwork network, std::string bytes)
        : InstancePool([this] { return load(); }), network_(std::move(network)), bytes_(std::move(bytes)) {}
    FaceMeshNetwork const& network() const { return network_; }

private:
    std::unique_ptr<ZavaVid::ZavaVid> load() const {
        std::istringstream stream(bytes_);
        auto instance = std::make_unique<ZavaVid::ZavaVid>(ZavaVid::Options{});
        std::vector<std::string> outputs{network_.pointsLayerName};
        if (!network_.scoreLayerName.empty())
            outputs.push_back(network_.scoreLayerName);
        instance->LoadModel(stream, ZavaVid::Backend::DarIDO, network_.inputLayerName, outputs);
        return instance;
    }

    FaceMeshNetwork network_;
    std::string bytes_;
};

// An attention face mesh with the buffers of its answer; one runs one patch at a time.
struct AttentionRunner {
    explicit AttentionRunner(std::string const& folder) : mesh(folder) {}
    AttentionFaceMesh mesh;
    AttentionFaceMeshResult answer;
    // A pass's patch and decoded mesh, their room kept between passes.
    std::vector<short> samples;
    std::vector<float> input;
    std::vector<Point<float>> meshPoints;
};
using AttentionPool = InstancePool<AttentionRunner>;

}  // namespace

template <>
struct ObjectFields<FaceMeshRegressor> {
    FaceMeshNetwork mesh;
    FaceMeshNetwork iris;
    std::vector<std::int32_t> landmarkMap;
    std::vector<std::int32_t> eyeCorners;
    Shape2D meanShape{None{}};
    float scaleFactor = 1.5f;
    float boxScaleFactor = 1.1f;
    float eyeScaleFactor = 2.3f;
    bool attentionPreferred = false;
    std::once_flag initialized;
    std::atomic<bool> ready{false};
    std::shared_ptr<NetworkPool> meshPool;
    std::shared_ptr<NetworkPool> irisPool;
    std::shared_ptr<AttentionPool> attentionPool;
};

namespace {

using FaceMeshFields = Detail::VirtualObjectFields<FaceMeshRegressor>;

FaceMeshFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<FaceMeshFields>(object); }

// A file that failed before is not read again while it stays the same file.
std::string readNetworkFile(std::string const& folder, std::string const& name) {
    namespace ModelFile = ZavaVid::ModelFile;
    const std::string path = folder + name;
    if (const std::string known = ModelFile::Failures::known(path); !known.empty())
        throw std::runtime_error("BV::FaceMeshRegressor: the network " + path + " failed before: " + known);
    try {
        return ModelFile::read(path, ModelFile::ModelFileLimits::MAX_NETWORK_BYTES);
    } catch (ModelFile::ModelFileError const& e) {
        ModelFile::Failures::remember(path, e.what());
        throw std::runtime_error(std::string("BV::FaceMeshRegressor: ") + e.what());
    }
}

// Whether every file of the attention mesh may be read: a regular file of a
// plausible size that did not fail before (a link to /dev/zero would be read
// forever). The first that may not is remembered and logged once.
bool attentionFilesReadable(std::string const& folder) {
    namespace ModelFile = ZavaVid::ModelFile;
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const char* name : AttentionFaceMeshFiles::ALL) {
        const std::string path = base + name;
        if (!ModelFile::Failures::known(path).empty())
            return false;
        if (const std::string why = ModelFile::problem(path, ModelFile::ModelFileLimits::MAX_NETWORK_BYTES);
            !why.empty()) {
            ModelFile::Failures::remember(path, why);
            return false;
        }
    }
    return true;
}

// Takes the pool's first instance; a network that does not load (whatever it
// throws: a damaged file can ask for any size) is remembered and reported as
// a runtime error, which the pipeline's retry rule handles.
void loadFirst(NetworkPool& pool, std::string const& path) {
    try {
        pool.take();
    } catch (std::exception const& e) {
        ZavaVid::ModelFile::Failures::remember(path, e.what());
        throw std::runtime_error("BV::FaceMeshRegressor: the network " + path + " does not load: " + e.what());
    }
}

// A refused attention mesh is said once per process and reason, not once per tracker:
// the mesh and iris networks stand in for it, so the reason would otherwise be lost.
void logAttentionRefusedOnce(std::string const& why) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    std::lock_guard lock(mutex);
    if (logged.insert(why).second && ZavaVid::Logger::isLevelEnabled(ZavaVid::LogLevel::WARNING))
        ZavaVid::Logger::log(ZavaVid::LogLevel::WARNING, __FILE__, __func__, __LINE__,
                             "The attention face mesh is not used: %s; the face mesh and iris networks place the "
                             "landmarks",
                             why.c_str());
}

// The patch's pixels as the networks take them: three channels in [0, 1], a one-channel
// picture repeated into all three.
void samplePatch(ImageDecorator const& image, AffineTransform2D<float> const& patch, int side,
                 std::vector<short>& samples, std::vector<float>& input) {
    const int channels = std::max(1, image.channels());
    const std::size_t pixels = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    samples.resize(pixels * static_cast<std::size_t>(channels));
    image.evaluate(side, side, patch, samples);
    input.resize(pixels * RGB);
    for (std::size_t p = 0; p < pixels; ++p)
        for (int c = 0; c < RGB; ++c) {
            const int from = channels >= RGB ? c : 0;
            input[p * RGB + static_cast<std::size_t>(c)] =
                static_cast<float>(samples[p * static_cast<std::size_t>(channels) + static_cast<std::size_t>(from)]) /
                255.0f;
        }
}

std::vector<float> samplePatch(ImageDecorator const& image, AffineTransform2D<float> const& patch, int side) {
    std::vector<short> samples;
    std::vector<float> input;
    samplePatch(image, patch, side, samples, input);
    return input;
}

struct NetworkAnswer {
    std::vector<float> points;
    float score = 1;
};

NetworkAnswer run(NetworkPool& pool, std::vector<float>& input) {
    FaceMeshNetwork const& n = pool.network();
    ZavaVid::Tensor tensor = ZavaVid::Tensor::Wrap(
        {n.inputSide, n.inputSide, RGB, 1}, ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC}, input.data());
    NetworkPool::Lease lease = pool.take();
    ZavaVid::TensorMap outputs = lease.instance->Predict(tensor, true);
    NetworkAnswer answer;
    auto values = [&](std::string const& name) {
        std::optional<ZavaVid::Tensor> found = unorderedMapFindByStringF(outputs, name);
        if (!found)
            throw std::out_of_range("BV::FaceMeshRegressor: the network " + n.fileName + " has no output " + name);
        ZavaVid::Tensor plain =
            ZavaVid::Tensor::ConvertToFormat(*found, ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC});
        ZavaVid::TensorShape const& s = plain.GetShape();
        const std::size_t count =
            static_cast<std::size_t>(std::max(0, s.width)) * static_cast<std::size_t>(std::max(0, s.height)) *
            static_cast<std::size_t>(std::max(0, s.channels)) * static_cast<std::size_t>(std::max(0, s.batch));
        const auto* data = reinterpret_cast<float const*>(plain.GetData());
        return std::vector<float>(data, data + count);
    };
    answer.points = values(n.pointsLayerName);
    if (!n.scoreLayerName.empty()) {
        std::vector<float> score = values(n.scoreLayerName);
        answer.score = score.empty() ? 0.0f : score.front();
    }
    return answer;
}

// The square patch of one eye: centred between its corners, `scale` times their
// distance wide, x along the face's left-to-right axis (reversed for the mirrored eye),
// y down the face.
// The square patch of `side` pixels a side, `width` wide around `centre`, its rows along the
// unit vector `ex` and its columns along `ey`.
AffineTransform2D<float> squarePatch(Point<float> centre, Point<float> ex, Point<float> ey, float width, int side) {
    const float step = width / static_cast<float>(side - 1);
    return {centre.x - (ex.x + ey.x) * width / 2,
            centre.y - (ex.y + ey.y) * width / 2,
            ex.x * step,
            ex.y * step,
            ey.x * step,
            ey.y * step};
}

AffineTransform2D<float> eyePatch(Point<float> outer, Point<float> inner, Point<float> across, float scale, int side,
                                  bool mirrored) {
    const float length = std::max(std::hypot(across.x, across.y), 1e-6f);
    const Point<float> ex{(mirrored ? -across.x : across.x) / length, (mirrored ? -across.y : across.y) / length};
    const Point<float> ey{-across.y / length, across.x / length};
    const float width = scale * std::hypot(inner.x - outer.x, inner.y - outer.y);
    const Point<float> centre{(outer.x + inner.x) / 2, (outer.y + inner.y) / 2};
    return squarePatch(centre, ex, ey, width, side);
}

void writeNetwork(IO::BinaryStream& stream, FaceMeshNetwork const& n) {
    writeText(stream, n.fileName);
    stream.writeBuffer(&n.inputSide, 4, 1);
    writeText(stream, n.inputLayerName);
    writeText(stream, n.pointsLayerName);
    writeText(stream, n.scoreLayerName);
    stream.writeBuffer(&n.points, 4, 1);
}
bool readNetwork(IO::BinaryStream& stream, FaceMeshNetwork& n) {
    return readText(stream, n.fileName) && readRaw(stream, n.inputSide) && readText(stream, n.inputLayerName) &&
           readText(stream, n.pointsLayerName) && readText(stream, n.scoreLayerName) && readRaw(stream, n.points) &&
           (n.fileName.empty() ||
            (n.inputSide >= 2 && n.inputSide <= MAX_SIDE && n.points > 0 && n.points <= MAX_POINTS));
}

void writeTable(IO::BinaryStream& stream, std::vector<std::int32_t> const& table) {
    IO::writeVarint(stream, table.size());
    stream.writeBuffer(table.data(), 4, table.size());
}
bool readTable(IO::BinaryStream& stream, std::vector<std::int32_t>& table) {
    std::uint64_t count = 0;
    if (!IO::readVarint(stream, count) || count > MAX_TABLE)
        return false;
    table.resize(static_cast<std::size_t>(count));
    return stream.readBuffer(table.data(), 4, table.size()) == table.size();
}

// What a followed face's shape keeps between frames: the patch it was last cut with, the
// patch its mesh asks for next, and where two of its landmarks then lay, so that a shape
// moved since (by another stage, a new camera size) is cut afresh around its landmarks.
AttachedProperty const PatchProperty =
    Detail::makeAttachedProperty<FaceMeshRegressor, List<glm::vec3>>("FaceMeshPatch", PropertyFlags::ORDINARY);

struct KeptPatches {
    AffineTransform2D<float> used;
    AffineTransform2D<float> next;
    glm::vec3 signature;  // x, y of the first landmark and x of the last
};

glm::vec3 signatureOf(Shape2D const& face) {
    std::span<Point<float> const> local = face.getLocalLandmarks();
    SimilarityTransform2D<float> const& t = face.getTransform2D();
    auto placed = [&](Point<float> p) {
        return Point<float>{t.a * p.x - t.b * p.y + t.tx, t.b * p.x + t.a * p.y + t.ty};
    };
    const Point<float> first = placed(local.front()), last = placed(local.back());
    return {first.x, first.y, last.x};
}

std::optional<KeptPatches> keptPatches(Shape2D const& face) {
    if (face.getLocalLandmarks().empty() || !face.hasAttached(PatchProperty))
        return std::nullopt;
    List<glm::vec3> stored = object_cast<List<glm::vec3>>(face.getObjectValue(PatchProperty));
    if (stored.isNone() || stored.size() != 5)
        return std::nullopt;
    auto transform = [&](int k) {
        const glm::vec3 first = stored.at(k), second = stored.at(k + 1);
        return AffineTransform2D<float>{first.x, first.y, first.z, second.x, second.y, second.z};
    };
    const KeptPatches kept{transform(0), transform(2), stored.at(4)};
    const glm::vec3 now = signatureOf(face);
    if (std::fabs(now.x - kept.signature.x) > 0.5f || std::fabs(now.y - kept.signature.y) > 0.5f ||
        std::fabs(now.z - kept.signature.z) > 0.5f)
        return std::nullopt;
    return kept;
}

void keepPatches(Shape2D& face, KeptPatches const& kept) {
    // Sized once: the list is made for every regressed face.
    List<glm::vec3> stored;
    stored.resize(5);
    int k = 0;
    for (AffineTransform2D<float> const* t : {&kept.used, &kept.next}) {
        stored.set(k++, glm::vec3(t->tx, t->ty, t->a));
        stored.set(k++, glm::vec3(t->b, t->c, t->d));
    }
    stored.set(k, kept.signature);
    face.setObjectValue(PatchProperty, stored);
}

// Patches closer than these keep the old one: centres within 2 % of the side, sides within
// 3 %, turns within 2 degrees. A still face thus sees the same pixels every frame.
bool similarPatches(AffineTransform2D<float> const& a, AffineTransform2D<float> const& b, int side, float within = 1) {
    const float q = static_cast<float>(side - 1) / 2;
    const Point<float> ca = a(Point<float>{q, q}), cb = b(Point<float>{q, q});
    const float sa = std::hypot(a.a, a.b), sb = std::hypot(b.a, b.b);
    if (!(sa > 0) || !(sb > 0))
        return false;
    const float turn = std::remainder(std::atan2(a.b, a.a) - std::atan2(b.b, b.a), 2.0f * static_cast<float>(M_PI));
    return std::hypot(ca.x - cb.x, ca.y - cb.y) < within * 0.02f * sb * 2 * q &&
           std::fabs(sa / sb - 1) < within * 0.03f &&
           std::fabs(turn) < within * 2.0f * static_cast<float>(M_PI) / 180.0f;
}

// The square patch over the whole mesh, upright along the line through the outer eye
// corners (without eye corners, along the patch the mesh came from), `scale` times the
// mesh's extent.
AffineTransform2D<float> patchOverMesh(FaceMeshFields const& f, std::span<Point<float> const> mesh,
                                       AffineTransform2D<float> const& from) {
    Point<float> ex{from.a, from.b};
    if (f.eyeCorners.size() == EYE_CORNERS) {
        const Point<float> l = mesh[static_cast<std::size_t>(f.eyeCorners[0])];
        const Point<float> r = mesh[static_cast<std::size_t>(f.eyeCorners[2])];
        ex = {r.x - l.x, r.y - l.y};
    }
    const float length = std::max(std::hypot(ex.x, ex.y), 1e-6f);
    ex = {ex.x / length, ex.y / length};
    const Point<float> ey{-ex.y, ex.x};
    float u0 = INFINITY, v0 = INFINITY, u1 = -INFINITY, v1 = -INFINITY;
    for (Point<float> p : mesh) {
        const float u = p.x * ex.x + p.y * ex.y, v = p.x * ey.x + p.y * ey.y;
        u0 = std::min(u0, u);
        u1 = std::max(u1, u);
        v0 = std::min(v0, v);
        v1 = std::max(v1, v);
    }
    const float uc = (u0 + u1) / 2, vc = (v0 + v1) / 2;
    const Point<float> centre{uc * ex.x + vc * ey.x, uc * ex.y + vc * ey.y};
    const float width = f.scaleFactor * std::max(u1 - u0, v1 - v0);
    return squarePatch(centre, ex, ey, width, f.mesh.inputSide);
}

// The square patch around the shape: its landmarks' bounding square in its own frame
// (a new face: the detector's square), grown about its centre and turned with it.
AffineTransform2D<float> patchAround(FaceMeshFields const& f, Shape2D const& face) {
    Rectangle<float> square{-1, -1, 2, 2};
    float scale = f.boxScaleFactor;
    std::span<Point<float> const> local = face.getLocalLandmarks();
    if (!local.empty()) {
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (Point<float> p : local)
            if (!std::isnan(p.x) && !std::isnan(p.y)) {
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
        if (x1 >= x0 && y1 >= y0) {
            const float side = std::max(x1 - x0, y1 - y0);
            square = {(x0 + x1) / 2 - side / 2, (y0 + y1) / 2 - side / 2, side, side};
            scale = f.scaleFactor;
        }
    }
    const float grow = (1 - scale) * square.width / 2;
    const Rectangle<float> rectangle{square.x + grow, square.y + grow, scale * square.width, scale * square.height};
    SimilarityTransform2D<float> const& placement = face.getTransform2D();
    return Detail::computePatchTransform(
        rectangle, {placement.tx, placement.ty, placement.a, placement.b, -placement.b, placement.a},
        static_cast<float>(f.mesh.inputSide));
}

struct MeshPass {
    std::vector<Point<float>> points;  // the tracked landmarks in the picture
    float score = 0;
    AffineTransform2D<float> next;  // the patch over this mesh
    bool irisesGuessed = false;     // the iris network was left out: the rings are eye-middle guesses
};

// When a pass runs the iris network: on every kept pass; never on one whose landmarks are
// thrown away (a new face's first pass only finds the patch for its second); only above a
// score for a later start that its caller keeps only when it is more confident.
struct IrisRule {
    bool never = false;
    std::optional<float> onlyAbove;
    bool runs(float score) const { return !never && !(onlyAbove && score <= *onlyAbove); }
};

// The mesh network on one patch, the tracked landmarks picked from its mesh and, with eye
// corners, each iris ringed (by the iris network when there is one and the rule lets it).
// The attention face mesh on one patch: the tracked landmarks from its mesh and, with eye
// corners, each iris ringed from its own iris points (the same eyes the corners name:
// the picture-left one first).
void runAttentionMesh(FaceMeshFields const& f, ImageDecorator const& image, AffineTransform2D<float> const& patch,
                      MeshPass& pass) {
    AttentionPool::Lease lease = f.attentionPool->take();
    AttentionRunner& runner = *lease.instance;
    samplePatch(image, patch, AttentionFaceMeshConstants::INPUT_SIDE, runner.samples, runner.input);
    AttentionFaceMeshResult& answer = runner.answer;
    runner.mesh.run(runner.input.data(), answer);
    std::vector<Point<float>>& mesh = runner.meshPoints;
    Detail::decodeCoordinatePoints(answer.mesh, AttentionFaceMeshConstants::MESH_POINTS, patch, mesh);
    // The refined lips and eyes take the places of the mesh points they stand for.
    AttentionFaceMesh const& network = lease.instance->mesh;
    auto refine = [&](std::vector<int> const& indices, std::vector<float> const& xy) {
        for (std::size_t k = 0; k < indices.size() && 2 * k + 1 < xy.size(); ++k)
            if (std::find(f.eyeCorners.begin(), f.eyeCorners.end(), indices[k]) == f.eyeCorners.end())
                mesh[static_cast<std::size_t>(indices[k])] =
                    patch(Point<float>{xy[2 * k] - 0.5f, xy[2 * k + 1] - 0.5f});
    };
    // refine(network.lipsIndices(), answer.lips);
    refine(network.leftEyeIndices(), answer.leftEye);
    refine(network.rightEyeIndices(), answer.rightEye);
    const std::size_t rings =
        f.eyeCorners.size() == EYE_CORNERS ? 2 * Detail::CoordinateLandmarkConstants::IRIS_RING_POINTS : 0;
    Detail::pickMeshLandmarks(mesh, f.landmarkMap, pass.points, rings);
    pass.score = answer.faceScore;
    pass.next = patchOverMesh(f, mesh, patch);
    pass.irisesGuessed = false;
    if (f.eyeCorners.size() != EYE_CORNERS)
        return;
    for (bool mirrored : {false, true}) {
        const Detail::IrisCircle iris =
            Detail::irisFromPointPairs(mirrored ? answer.rightIris : answer.leftIris, patch);
        for (Point<float> p : Detail::irisRing(iris.centre, iris.radius, mirrored))
            pass.points.push_back(p);
    }
}

// The pass into `pass`, whose lists keep their storage.
void runMesh(FaceMeshFields const& f, ImageDecorator const& image, AffineTransform2D<float> const& patch,
             IrisRule const& rule, MeshPass& pass) {
    if (f.attentionPool) {
        runAttentionMesh(f, image, patch, pass);
        return;
    }
    std::vector<float> input = samplePatch(image, patch, f.mesh.inputSide);
    const NetworkAnswer answer = run(*f.meshPool, input);
    const std::vector<Point<float>> mesh = Detail::decodeCoordinatePoints(answer.points, f.mesh.points, patch);
    Detail::pickMeshLandmarks(mesh, f.landmarkMap, pass.points);
    pass.score = answer.score;
    pass.next = patchOverMesh(f, mesh, patch);
    pass.irisesGuessed = false;
    if (f.eyeCorners.size() != EYE_CORNERS)
        return;
    const bool ringByNetwork = f.irisPool && rule.runs(answer.score);
    pass.irisesGuessed = f.irisPool && !ringByNetwork;
    auto at = [&](std::size_t k) { return mesh[static_cast<std::size_t>(f.eyeCorners[k])]; };
    const Point<float> leftOuter = at(0), leftInner = at(1), rightOuter = at(2), rightInner = at(3);
    const Point<float> across{rightOuter.x - leftOuter.x, rightOuter.y - leftOuter.y};
    for (bool mirrored : {false, true}) {
        const Point<float> outer = mirrored ? rightOuter : leftOuter;
        const Point<float> inner = mirrored ? rightInner : leftInner;
        // Without the iris network: the iris about the middle of the eye, a fifth of its width across.
        Detail::IrisCircle iris{{(outer.x + inner.x) / 2, (outer.y + inner.y) / 2},
                                0.2f * std::hypot(inner.x - outer.x, inner.y - outer.y)};
        if (ringByNetwork) {
            const int eyeSide = f.iris.inputSide;
            const AffineTransform2D<float> eye = eyePatch(outer, inner, across, f.eyeScaleFactor, eyeSide, mirrored);
            std::vector<float> eyeInput = samplePatch(image, eye, eyeSide);
            const NetworkAnswer eyeAnswer = run(*f.irisPool, eyeInput);
            iris = Detail::irisFromEyeNetwork(
                eyeAnswer.points, f.iris.points - Detail::CoordinateLandmarkConstants::IRIS_NETWORK_IRIS_POINTS, eye);
        }
        for (Point<float> p : Detail::irisRing(iris.centre, iris.radius, mirrored))
            pass.points.push_back(p);
    }
}
// The mesh passes one regressor has made on one image in one run of its caller, by the
// patch each was cut with: the same patch of the same pixels gives the same pass. It is
// this regressor's state in the session; the regressions of one run share their caller's
// context, and so its start time. The storage is kept from run to run: the first `used`
// passes are this run's, the others keep their storage for it.
struct MeshPassMemo {
    std::int64_t startTime = 0;
    Object image;  // held, so that no other picture can take its identity during the run
    std::vector<std::pair<AffineTransform2D<float>, MeshPass>> passes;  // with their irises
    std::size_t used = 0;
    std::optional<float> bestScore;  // of the regressions so far
};

bool samePatch(AffineTransform2D<float> const& p, AffineTransform2D<float> const& q) {
    return p.tx == q.tx && p.ty == q.ty && p.a == q.a && p.b == q.b && p.c == q.c && p.d == q.d;
}

// None without a session or a start time (a caller that does not mark its runs).
MeshPassMemo* memoOf(FaceMeshFields const& f, Object const& image, ShapeRegressionContext const& context) {
    if (!context.session || context.startTime == 0)
        return nullptr;
    MeshPassMemo& memo = context.session->getOrCreateState<MeshPassMemo>(&f);
    if (memo.startTime != context.startTime || !memo.image.isSameObject(image)) {
        memo.startTime = context.startTime;
        memo.image = image;
        memo.used = 0;
        memo.bestScore.reset();
    }
    return &memo;
}

// The pass stays valid until the next call (it lives in the memo or, without one, in this
// thread's scratch pass).
MeshPass const& meshPassOn(FaceMeshFields const& f, ImageDecorator const& image, AffineTransform2D<float> const& patch,
                           MeshPassMemo* memo, IrisRule const& rule) {
    if (memo)
        for (std::size_t i = 0; i < memo->used; ++i)
            if (samePatch(memo->passes[i].first, patch))
                return memo->passes[i].second;
    thread_local MeshPass scratch;
    MeshPass* pass = &scratch;
    if (memo) {
        if (memo->used == memo->passes.size())
            memo->passes.emplace_back();
        memo->passes[memo->used].first = patch;
        pass = &memo->passes[memo->used].second;
    }
    runMesh(f, image, patch, rule, *pass);
    if (memo && !pass->irisesGuessed)
        ++memo->used;
    return *pass;
}
}  // namespace

AttachedProperty const FaceMeshRegressor::ModelsFolderProperty =
    Detail::makeAttachedProperty<FaceMeshRegressor, String>("ModelsFolder", PropertyFlags::ORDINARY);

FaceMeshRegressor::FaceMeshRegressor() {
    Detail::ObjectDetails::emplaceFields<FaceMeshFields>(*this);
    Detail::ObjectDetails::setClass<FaceMeshRegressor>(*this);
}

FaceMeshNetwork const& FaceMeshRegressor::getMeshNetwork() const { return fieldsOf(*this).mesh; }
void FaceMeshRegressor::setMeshNetwork(FaceMeshNetwork network) { fieldsOf(*this).mesh = std::move(network); }
FaceMeshNetwork const& FaceMeshRegressor::getIrisNetwork() const { return fieldsOf(*this).iris; }
void FaceMeshRegressor::setIrisNetwork(FaceMeshNetwork network) { fieldsOf(*this).iris = std::move(network); }
std::vector<std::int32_t> const& FaceMeshRegressor::getLandmarkMap() const { return fieldsOf(*this).landmarkMap; }
void FaceMeshRegressor::setLandmarkMap(std::vector<std::int32_t> map) { fieldsOf(*this).landmarkMap = std::move(map); }
std::vector<std::int32_t> const& FaceMeshRegressor::getEyeCorners() const { return fieldsOf(*this).eyeCorners; }
void FaceMeshRegressor::setEyeCorners(std::vector<std::int32_t> corners) {
    fieldsOf(*this).eyeCorners = std::move(corners);
}
Shape2D const& FaceMeshRegressor::getMeanShape() const { return fieldsOf(*this).meanShape; }
void FaceMeshRegressor::setMeanShape(Shape2D const& shape) { fieldsOf(*this).meanShape = shape; }
float FaceMeshRegressor::getScaleFactor() const { return fieldsOf(*this).scaleFactor; }
void FaceMeshRegressor::setScaleFactor(float factor) { fieldsOf(*this).scaleFactor = factor; }
float FaceMeshRegressor::getBoxScaleFactor() const { return fieldsOf(*this).boxScaleFactor; }
void FaceMeshRegressor::setBoxScaleFactor(float factor) { fieldsOf(*this).boxScaleFactor = factor; }
float FaceMeshRegressor::getEyeScaleFactor() const { return fieldsOf(*this).eyeScaleFactor; }
void FaceMeshRegressor::setEyeScaleFactor(float factor) { fieldsOf(*this).eyeScaleFactor = factor; }
bool FaceMeshRegressor::getAttentionMeshPreferred() const { return fieldsOf(*this).attentionPreferred; }
void FaceMeshRegressor::setAttentionMeshPreferred(bool preferred) { fieldsOf(*this).attentionPreferred = preferred; }
bool FaceMeshRegressor::usesAttentionMesh() const { return fieldsOf(*this).attentionPool != nullptr; }

String FaceMeshRegressor::getModelsFolder(Object const& context) {
    return Detail::readValue<String>(context, ModelsFolderProperty);
}
void FaceMeshRegressor::setModelsFolder(Object& context, String const& folder) {
    Detail::writeValue(context, ModelsFolderProperty, folder);
}

void FaceMeshRegressor::initialize(Object const& context) {
    FaceMeshFields& f = fieldsOf(*this);
    std::call_once(f.initialized, [&] {
        if (f.mesh.fileName.empty() || f.meanShape.isNone() ||
            static_cast<std::size_t>(f.meanShape.getLandmarkCount()) !=
                f.landmarkMap.size() + (f.iris.fileName.empty() && f.eyeCorners.empty()
                                            ? 0
                                            : 2 * Detail::CoordinateLandmarkConstants::IRIS_RING_POINTS) ||
            (f.eyeCorners.size() != 0 && f.eyeCorners.size() != EYE_CORNERS))
            throw std::invalid_argument("BV::FaceMeshRegressor: the mean shape, landmark map and eye corners disagree");
        for (std::int32_t index : f.landmarkMap)
            if (index < 0 || index >= f.mesh.points)
                throw std::invalid_argument("BV::FaceMeshRegressor: the landmark map names mesh point " +
                                            std::to_string(index));
        for (std::int32_t index : f.eyeCorners)
            if (index < 0 || index >= f.mesh.points)
                throw std::invalid_argument("BV::FaceMeshRegressor: an eye corner names mesh point " +
                                            std::to_string(index));
        const std::string folder(getModelsFolder(context).view());
        auto meshPool = std::make_shared<NetworkPool>(f.mesh, readNetworkFile(folder, f.mesh.fileName));
        std::shared_ptr<NetworkPool> irisPool;
        if (!f.iris.fileName.empty())
            irisPool = std::make_shared<NetworkPool>(f.iris, readNetworkFile(folder, f.iris.fileName));
        // One instance of each waits loaded, so the first frame does not load them.
        loadFirst(*meshPool, folder + f.mesh.fileName);
        if (irisPool)
            loadFirst(*irisPool, folder + f.iris.fileName);
        // The attention mesh runs on the mesh network's patches.
        std::shared_ptr<AttentionPool> attentionPool;
        if (f.attentionPreferred && f.mesh.inputSide == AttentionFaceMeshConstants::INPUT_SIDE &&
            attentionFilesReadable(folder)) {
            try {
                attentionPool =
                    std::make_shared<AttentionPool>([folder] { return std::make_unique<AttentionRunner>(folder); });
                // One waits loaded (a missing or damaged file throws here).
                attentionPool->take();
            } catch (std::exception const& e) {
                // Missing, damaged or too large to load (std::bad_alloc included): the mesh
                // and iris networks place the landmarks.
                logAttentionRefusedOnce(e.what());
                attentionPool.reset();
            }
        }
        f.meshPool = std::move(meshPool);
        f.irisPool = std::move(irisPool);
        f.attentionPool = std::move(attentionPool);
        f.ready.store(true);
    });
}

void FaceMeshRegressor::process(ImageDecorator const& imageHandle, ShapeBase& shape,
                                ShapeRegressionContext& context) const {
    FaceMeshFields const& f = fieldsOf(*this);
    if (!f.ready.load())
        throw std::logic_error("BV::FaceMeshRegressor: initialize before process");
    if (!isInstance<Shape2D>(shape))
        throw std::invalid_argument("BV::FaceMeshRegressor: the shape is not a BV::Shape2D");
    Polymorphic<ImageDecorator> image(imageHandle);
    Shape2D face = object_cast<Shape2D>(shape);

    // A followed face is cut where its last mesh asks (the old patch while that is close);
    // a new face on the detector's square, then once more where that first mesh asks, so
    // its first landmarks already come from a patch like a followed face's.
    const bool fresh = face.getLocalLandmarks().empty();
    const std::optional<KeptPatches> kept = keptPatches(face);
    AffineTransform2D<float> patch = patchAround(f, face);
    if (kept)
        patch = similarPatches(kept->used, kept->next, f.mesh.inputSide, f.attentionPool ? 0.5f : 1.0f) ? kept->used
                                                                                                        : kept->next;
    MeshPassMemo* memo = memoOf(f, imageHandle, context);
    // A later start of the same run is kept only when it beats the earlier ones.
    IrisRule rule;
    if (memo)
        rule.onlyAbove = memo->bestScore;
    // A new face that a settling pass does not score as a new face is not taken up.
    bool declined = false;
    if (fresh) {
        patch = meshPassOn(f, *image, patch, memo, IrisRule{true, std::nullopt}).next;
        // The attention mesh moves more with where its patch lies: more passes bring a new
        // face's patch to where its mesh settles. Something that does not score as a new
        // face on the way is no new face, so a false face costs no more passes; and the pass
        // after it does not take it up either. On a face at the edge of detection (the
        // cameraman's, half turned) the score rises and falls from patch to patch: judged on
        // that next patch, the face was taken up from some of the search's boxes and lost a
        // few frames later where its mesh settled, a lens blinking on a still picture.
        for (int k = 0; f.attentionPool && k < ATTENTION_SETTLING_PASSES; ++k) {
            const MeshPass& settling = meshPassOn(f, *image, patch, memo, IrisRule{true, std::nullopt});
            const bool settled = similarPatches(patch, settling.next, f.mesh.inputSide, ATTENTION_SETTLED_WITHIN);
            patch = settling.next;
            declined = !(settling.score >= AttentionFaceScore::NEW_FACE);
            if (settled || declined)
                break;
        }
    }
    const MeshPass& pass = meshPassOn(f, *image, patch, memo, rule);
    if (memo && !std::isnan(pass.score))
        memo->bestScore = std::max(memo->bestScore.value_or(pass.score), pass.score);
    face = f.meanShape;
    ShapeUtils::fitAndSetProjections(face, pass.points);
    // The attention mesh's face flag gives some things the detector mistakes for a face a
    // score past the stage's threshold (0.90 on a logo on a shirt, 0.97 on a painting, up to
    // 0.99977 on grass), so it has bars of its own for new and followed faces.
    context.confidence = !f.attentionPool ? static_cast<double>(pass.score)
                         : declined       ? 0.0
                                          : AttentionFaceScore::confidenceOf(pass.score, fresh);
    keepPatches(face, {patch, pass.next, signatureOf(face)});
    static_cast<Object&>(shape) = face;
}

void FaceMeshRegressor::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    FaceMeshFields const& f = fieldsOf(*this);
    stream.writeBuffer(&PAYLOAD_VERSION, 4, 1);
    writeNetwork(stream, f.mesh);
    writeNetwork(stream, f.iris);
    writeTable(stream, f.landmarkMap);
    writeTable(stream, f.eyeCorners);
    stream.writeBuffer(&f.scaleFactor, 4, 1);
    stream.writeBuffer(&f.boxScaleFactor, 4, 1);
    stream.writeBuffer(&f.eyeScaleFactor, 4, 1);
    const std::uint8_t attention = f.attentionPreferred ? 1 : 0;
    stream.writeBuffer(&attention, 1, 1);
    formatter.serialize(stream, f.meanShape);
}

bool FaceMeshRegressor::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    std::int32_t version = 0;
    FaceMeshNetwork mesh, iris;
    std::vector<std::int32_t> map, corners;
    float scale = 0, boxScale = 0, eyeScale = 0;
    std::uint8_t attention = 0;
    if (!readRaw(stream, version) || version < 1 || version > PAYLOAD_VERSION || !readNetwork(stream, mesh) ||
        !readNetwork(stream, iris) || !readTable(stream, map) || !readTable(stream, corners) ||
        !readRaw(stream, scale) || !readRaw(stream, boxScale) || !readRaw(stream, eyeScale) ||
        (version >= 2 && (!readRaw(stream, attention) || attention > 1)))
        return false;
    Object read = formatter.deserialize(stream);
    if (formatter.hasLastError() || !isInstance<Shape2D>(read) || !(scale > 0) || !(boxScale > 0) || !(eyeScale > 0))
        return false;
    FaceMeshFields& f = fieldsOf(*this);
    f.mesh = std::move(mesh);
    f.iris = std::move(iris);
    f.landmarkMap = std::move(map);
    f.eyeCorners = std::move(corners);
    f.scaleFactor = scale;
    f.boxScaleFactor = boxScale;
    f.eyeScaleFactor = eyeScale;
    f.attentionPreferred = attention == 1;
    f.meanShape = object_cast<Shape2D>(read);
    return true;
}

}  // namespace BV
