/*
 * Finds a dense face mesh in an image patch and refines the lips, eyes and irises with smaller
 * networks. A backbone network yields the mesh, a face logit and a feature map; for each region
 * the mesh then places a rotated window, the window is sampled from the feature map, a head
 * network predicts points in it, and those are mapped back to input pixels. The constants steering
 * the windows come from a JSON file that is checked in full at construction, when each network
 * also gets a trial run. Buffers are kept between calls, so calls to run on one object must not
 * overlap.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/AttentionFaceMesh.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/internal/AttentionConstants.h"
#include "src/ZavaVid/ModelFile.h"

#include <array>
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "src/ZavaVid/ZavaVid.h"

namespace BV {
namespace {

using namespace AttentionFaceMeshConstants;

// The engine tensors the conversion (tools/convert-models.sh) names.
namespace AttentionTensors {
// Network::run looks outputs up by these exact strings, so a name that differs from the converted
// network's makes the trial run in the constructor throw.
inline constexpr const char* INPUT = "input_1";
inline constexpr const char* MESH = "output_mesh_identity";
inline constexpr const char* FACE_FLAG = "conv_faceflag";
inline constexpr const char* FEATURES = "p_re_lu_3/Alpha_dequantize_prelu/Relu";
inline constexpr const char* LIPS_WINDOW = "ArithmeticOptimizer/AddOpsRewrite_Add_10";
inline constexpr const char* LEFT_EYE_WINDOW = "ArithmeticOptimizer/AddOpsRewrite_Add_15";
inline constexpr const char* RIGHT_EYE_WINDOW = "ArithmeticOptimizer/AddOpsRewrite_Add_20";
inline constexpr const char* LIPS = "conv_lips";
inline constexpr const char* LEFT_EYE = "conv_left_eye";
inline constexpr const char* LEFT_IRIS = "conv_left_iris";
inline constexpr const char* RIGHT_EYE = "conv_right_eye";
inline constexpr const char* RIGHT_IRIS = "conv_right_iris";
}  // namespace AttentionTensors

constexpr int MESH_VALUES = 3;  // x, y, z of a mesh point
// The backbone's feature map has a quarter of the input's side, so one cell spans four input
// pixels each way.
constexpr int FEATURE_SIDE = INPUT_SIDE / 4;
constexpr int FEATURE_CHANNELS = 32;

// What the constants file may ask for. The heads are converted for a 16x16 window; a
// larger grid would only cost memory and time (1024 x 1024 took 854 MB).
namespace ConstantsLimits {
inline constexpr int MAX_GRID_SIDE = 64;
// The sample clamps index the feature map, one past its side at most.
inline constexpr int MAX_CLAMP = FEATURE_SIDE;
// No dimension of a constant is larger than this (the grid's are the largest).
inline constexpr std::int64_t MAX_DIMENSION = 1 << 16;
}  // namespace ConstantsLimits

std::string readWhole(std::string const& path, std::uint64_t maxBytes) {
    // Only runtime_error gets the class prefix added; other exceptions pass through unchanged.
    try {
        return ZavaVid::ModelFile::read(path, maxBytes);
    } catch (std::runtime_error const& e) {
        throw std::runtime_error(std::string("BV::AttentionFaceMesh: ") + e.what());
    }
}

// The file's JSON, or discarded when it does not parse; `duplicate` names the first key
// an object holds twice (the library would keep only the last one silently).
nlohmann::json parseWithoutDuplicates(std::string const& text, std::string& duplicate) {
    // A stack with one key set per open object, so the same key in two different objects is no
    // duplicate: {"a":{"x":1},"b":{"x":2}} passes, while {"a":1,"a":2} reports a.
    std::vector<std::set<std::string>> open;
    auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start)
            open.emplace_back();
        else if (event == Event::object_end && !open.empty())
            open.pop_back();
        else if (event == Event::key && !open.empty() && !open.back().insert(parsed.get<std::string>()).second &&
                 duplicate.empty())
            duplicate = parsed.get<std::string>();
        // Returning false would drop the element from the parsed result; the callback only
        // watches.
        return true;
    };
    // The last argument turns exceptions off, so malformed text gives a discarded value that the
    // caller must test for.
    return nlohmann::json::parse(text, watch, false);
}

// One region's spatial transformer as the graph computes it: float tensors, whose
// reductions and products (TensorFlow.js's CPU kernels) sum in double before rounding.
struct Region {
    // Brings mesh coordinates to feature map cells, the unit in which sample reads the affine's
    // output.
    float meshScale = 0;
    // The mesh points whose extent along the two window axes sets the window's size and place. The
    // reader keeps them below MESH_POINTS, since fit indexes the raw mesh with them unchecked.
    std::vector<int> indices;
    int from = 0, to = 0;             // the mesh points whose direction turns the window
    std::array<float, 4> rotation{};  // 2x2, row-major
    float centre = 0;
    std::array<float, 2> size{};
    float offsetX = 0, offsetY = 0;
    int gridRows = 0, gridColumns = 0;
    std::vector<float> grid;  // rows x columns x (x, y)
    // Per axis, x first and then y: the range for the first corner's cell, the distance to the
    // second corner, and the second corner's upper bound.
    std::array<int, 2> lower{}, upper{}, step{}, upperNext{};
    // The minuend for the weights: sample takes ones - frac as the share of the first corner.
    std::array<float, 2> ones{};
    std::array<float, 16> back{};  // 4x4 scale of the affine for the back-transform

    // Rows 0 and 1 of the window's affine: [[a, b, 0, tx], [c, d, 0, ty]].
    std::array<float, 8> affine{};

    // Builds the affine from the current mesh: a unit axis n from one mesh point to another, a
    // second axis m, the bounds of the region's points along both, then the scaled axes and a
    // translation. Both sample and backTransform read the result, so this must run first for every
    // new mesh.
    void fit(float const* mesh) {
        auto point = [&](int k, int axis) {
            return mesh[static_cast<std::size_t>(k) * MESH_VALUES + static_cast<std::size_t>(axis)] * meshScale;
        };
        const float d0 = point(to, 0) - point(from, 0), d1 = point(to, 1) - point(from, 1);
        // The squares are rounded to float before the double sum. A direction of (3, 4) gives 25,
        // an inverse length of 0.2 and n = (0.6, 0.8).
        const float squares = static_cast<float>(static_cast<double>(d0 * d0) + static_cast<double>(d1 * d1));
        const float inverse = static_cast<float>(1.0 / std::sqrt(static_cast<double>(squares)));
        const std::array<float, 2> n{d0 * inverse, d1 * inverse};
        auto dot = [](float a0, float a1, float b0, float b1) {
            // A product of two floats is exact in double, so rounding happens only in the sum and
            // in the final cast. Computing in float throughout could change the last bits.
            return static_cast<float>(static_cast<double>(a0) * b0 + static_cast<double>(a1) * b1);
        };
        // n and its turn m = n x rotation are the rows of R.
        const std::array<float, 2> m{dot(n[0], n[1], rotation[0], rotation[2]),
                                     dot(n[0], n[1], rotation[1], rotation[3])};
        // Starting from the infinities lets the first point set both bounds.
        std::array<float, 2> lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
        for (int k : indices) {
            const float x = point(k, 0), y = point(k, 1);
            const float q[2] = {dot(x, y, n[0], n[1]), dot(x, y, m[0], m[1])};
            for (int j = 0; j < 2; ++j) {
                lo[j] = std::min(lo[j], q[j]);
                hi[j] = std::max(hi[j], q[j]);
            }
        }
        // With a centre factor of 0.5 this is the middle of the bounds, so 10 and 30 give 20,
        // still measured along n and m.
        const float c0 = (lo[0] + hi[0]) * centre, c1 = (lo[1] + hi[1]) * centre;
        // The size factors stretch the extent: bounds 20 apart with a factor of 1.5 give a window
        // 30 wide.
        const float sx = size[0] * (hi[0] - lo[0]), sy = size[1] * (hi[1] - lo[1]);
        // Turns the centre back to x and y as c0 * n + c1 * m, the transpose of the projection
        // above.
        const std::array<float, 2> c{dot(c0, c1, n[0], m[0]), dot(c0, c1, n[1], m[1])};
        for (int i = 0; i < 2; ++i) {
            const float a = n[static_cast<std::size_t>(i)] * sx, b = m[static_cast<std::size_t>(i)] * sy;
            affine[static_cast<std::size_t>(4 * i)] = a;
            affine[static_cast<std::size_t>(4 * i + 1)] = b;
            affine[static_cast<std::size_t>(4 * i + 2)] = 0;
            // The translation is chosen so that the grid point (offsetX, offsetY) lands exactly on
            // c. With both offsets at 0.5, a grid running from 0 to 1 is centred on the region.
            affine[static_cast<std::size_t>(4 * i + 3)] = c[static_cast<std::size_t>(i)] - (a * offsetX + b * offsetY);
        }
    }

    // The window: bilinear samples of the feature map at the grid's points mapped
    // through the affine, corners clamped as the graph clamps them, read by their flat
    // index in the map (the graph's gather; past the map's end, which the graph does
    // not define, reads zero).
    void sample(float const* features, int height, int width, int channels, float* window) const {
        const std::size_t cells = static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
        auto at = [&](int y, int x) -> float const* {
            // An x one past the row's end reads the next row's first cell: on a 4 x 4 map, y = 0
            // and x = 4 give index 4, which is cell (1, 0). In the last row the same step gives
            // 16, past the map, and yields null.
            const long flat = static_cast<long>(y) * width + x;
            return flat >= 0 && static_cast<std::size_t>(flat) < cells
                       ? features + static_cast<std::size_t>(flat) * static_cast<std::size_t>(channels)
                       : nullptr;
        };
        const std::size_t points = static_cast<std::size_t>(gridRows) * static_cast<std::size_t>(gridColumns);
        for (std::size_t p = 0; p < points; ++p) {
            const float gx = grid[2 * p], gy = grid[2 * p + 1];
            float s[2];
            // The two products are summed in double and rounded, and only then is the translation
            // added in float; folding it into the double sum could round differently.
            for (int i = 0; i < 2; ++i)
                s[i] = static_cast<float>(static_cast<double>(gx) * affine[static_cast<std::size_t>(4 * i)] +
                                          static_cast<double>(gy) * affine[static_cast<std::size_t>(4 * i + 1)]) +
                       affine[static_cast<std::size_t>(4 * i + 3)];
            int first[2], second[2];
            float frac[2], rest[2];
            for (int i = 0; i < 2; ++i) {
                // The fraction comes from the unclamped floor, so clamping moves the cells read
                // but not their weights. For s = -1.25 the floor is -2 and the fraction 0.75,
                // whatever cell the clamps choose.
                const float f = std::floor(s[i]);
                frac[i] = s[i] - f;
                rest[i] = ones[static_cast<std::size_t>(i)] - frac[i];
                // The graph's integer cast: what no int holds ends far outside the clamps.
                const float bounded = std::isfinite(f) ? std::clamp(f, -2147483648.0f, 2147483520.0f) : 0.0f;
                // The value 2147483520 is the largest float below 2^31, so the cast to int is
                // defined; a NaN or infinite position starts from cell 0. The upper bound is
                // applied last.
                first[i] = std::min(std::max(static_cast<int>(bounded), lower[static_cast<std::size_t>(i)]),
                                    upper[static_cast<std::size_t>(i)]);
                // The clamps and the step are bounded by the reader, so this sum stays small.
                second[i] =
                    std::min(first[i] + step[static_cast<std::size_t>(i)], upperNext[static_cast<std::size_t>(i)]);
            }
            // For s = (3.25, 5.5) and ones of 1, the weights are w00 = 0.375, w01 = 0.125, w10 =
            // 0.375 and w11 = 0.125, which add up to 1.
            const float w00 = rest[0] * rest[1], w11 = frac[0] * frac[1];
            const float w01 = frac[0] * rest[1], w10 = rest[0] * frac[1];  // (y0, x1), (y1, x0)
            float const* v00 = at(first[1], first[0]);
            float const* v11 = at(second[1], second[0]);
            float const* v01 = at(first[1], second[0]);
            float const* v10 = at(second[1], first[0]);
            // Points follow the grid row by row with their channels side by side, the NHWC layout
            // in which the head's input is wrapped.
            float* out = window + p * static_cast<std::size_t>(channels);
            for (int k = 0; k < channels; ++k) {
                auto value = [k](float const* v) { return v ? v[k] : 0.0f; };
                // Float addition depends on its order, so rearranging these four terms can change
                // the last bits of the window.
                float sum = value(v00) * w00;
                sum += value(v11) * w11;
                sum += value(v01) * w01;
                sum += value(v10) * w10;
                out[k] = sum;
            }
        }
    }

    // The head's window points (x, y pairs) into input pixels.
    void backTransform(std::vector<float> const& head, std::vector<float>& points) const {
        // The factors apply entry by entry, not as a matrix product: an affine entry of 2 with a
        // factor of 0.5 becomes 1, and the translation has its own factor. Only the first two rows
        // of back are used.
        float scaled[8];
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 4; ++j)
                scaled[4 * i + j] =
                    affine[static_cast<std::size_t>(4 * i + j)] * back[static_cast<std::size_t>(4 * i + j)];
        points.resize(head.size());
        // The bound p + 1 keeps the read of y inside the head's output. Column 2 of the affine is
        // skipped, as these points have no third coordinate.
        for (std::size_t p = 0; p + 1 < head.size(); p += 2)
            for (int i = 0; i < 2; ++i)
                points[p + static_cast<std::size_t>(i)] =
                    static_cast<float>(static_cast<double>(head[p]) * scaled[4 * i] +
                                       static_cast<double>(head[p + 1]) * scaled[4 * i + 1]) +
                    scaled[4 * i + 3];
    }
};

// Reads the region's constants; every shape is checked, so a damaged file names its key.
class ConstantsReader {
public:
    // `text` is the file's bytes; `path` heads every refusal.
    ConstantsReader(std::string const& text, std::string const& path) : path_(path) {
        std::string duplicate;
        json_ = parseWithoutDuplicates(text, duplicate);
        // This test comes before the duplicate test, so text that does not parse is reported as
        // such even if a repeated key was seen on the way.
        if (json_.is_discarded() || !json_.is_object())
            fail("the file is not a JSON object");
        if (!duplicate.empty())
            fail("the key " + duplicate + " appears twice");
    }

    // Keys are flat: "lips.grid" is one key of the top-level object, not a grid inside a lips
    // object. The number of points is fixed by the caller to match what the region's head returns.
    Region region(std::string const& name, int points) const {
        Region r;
        r.meshScale = floats(name + ".meshScale", {1})[0];
        r.indices = ints(name + ".indices", {points});
        for (int k : r.indices)
            if (k < 0 || k >= MESH_POINTS)
                fail(name + ".indices holds " + std::to_string(k) + ", not a mesh point");
        r.from = meshPoint(name + ".from");
        r.to = meshPoint(name + ".to");
        if (r.from == r.to)
            fail(name + ".from and " + name + ".to are the same mesh point: they give the window no direction");
        copy(floats(name + ".rotation", {2, 2}), r.rotation);
        // An empty shape means a scalar. The count in values starts at 1, so exactly one value is
        // required and index 0 exists.
        r.centre = floats(name + ".centre", {})[0];
        copy(floats(name + ".size", {1, 2}), r.size);
        r.offsetX = floats(name + ".offsetX", {})[0];
        r.offsetY = floats(name + ".offsetY", {})[0];
        // The grid is the one constant whose size the file chooses, so its shape is examined here,
        // limits included, before it is passed on as the expected shape.
        const auto gridShape = shapeOf(name + ".grid");
        if (gridShape.size() != 4 || gridShape[0] != 1 || gridShape[3] != 2 || gridShape[1] <= 0 || gridShape[2] <= 0)
            fail(name + ".grid is not 1 x rows x columns x 2");
        if (gridShape[1] > ConstantsLimits::MAX_GRID_SIDE || gridShape[2] > ConstantsLimits::MAX_GRID_SIDE)
            fail(name + ".grid is " + std::to_string(gridShape[1]) + " x " + std::to_string(gridShape[2]) +
                 ", larger than " + std::to_string(ConstantsLimits::MAX_GRID_SIDE) + " a side");
        // These sides also become the head network's input height and width through windowShape.
        r.gridRows = gridShape[1];
        r.gridColumns = gridShape[2];
        r.grid = floats(name + ".grid", gridShape);
        copy(clamps(name + ".lower"), r.lower);
        copy(clamps(name + ".upper"), r.upper);
        copy(clamps(name + ".step"), r.step);
        copy(clamps(name + ".upperNext"), r.upperNext);
        // With lower above upper the first corner would always end at upper, whatever the sampled
        // position.
        for (std::size_t i = 0; i < 2; ++i)
            if (r.lower[i] > r.upper[i])
                fail(name + ".lower is above " + name + ".upper");
        copy(floats(name + ".ones", {2}), r.ones);
        copy(floats(name + ".back", {1, 4, 4}), r.back);
        return r;
    }

private:
    [[noreturn]] void fail(std::string const& what) const {
        throw std::runtime_error("BV::AttentionFaceMesh: " + path_ + ": " + what);
    }
    // Returns a reference into json_, so it is good only while the reader lives. An empty shape
    // list passes, as scalars need it.
    nlohmann::json const& entry(std::string const& key) const {
        const auto found = json_.find(key);
        if (found == json_.end() || !found->is_object() || !found->contains("shape") || !(*found)["shape"].is_array() ||
            !found->contains("values") || !(*found)["values"].is_array())
            fail("no constant " + key);
        for (auto const& d : (*found)["shape"])
            if (!d.is_number_integer() || d.get<std::int64_t>() < 0 ||
                d.get<std::int64_t>() > ConstantsLimits::MAX_DIMENSION || (*found)["shape"].size() > 8)
                fail(key + " has a shape that is not a few integers from 0 to " +
                     std::to_string(ConstantsLimits::MAX_DIMENSION));
        return *found;
    }
    std::vector<int> shapeOf(std::string const& key) const {
        std::vector<int> shape;
        for (auto const& d : entry(key)["shape"])
            shape.push_back(static_cast<int>(d.get<std::int64_t>()));
        return shape;
    }
    // Reads a constant stored as a flat list beside its shape. The shape is compared first, so the
    // product is formed only from dimensions the caller asked for; {2, 2} then needs exactly four
    // values.
    template <typename T>
    std::vector<T> values(std::string const& key, std::vector<int> const& shape) const {
        nlohmann::json const& e = entry(key);
        if (shapeOf(key) != shape)
            fail(key + " has the shape " + e["shape"].dump() + ", not " + nlohmann::json(shape).dump());
        std::size_t count = 1;
        for (int d : shape)
            count *= static_cast<std::size_t>(d);
        if (e["values"].size() != count)
            fail(key + " holds " + std::to_string(e["values"].size()) + " values for its shape");
        std::vector<T> out;
        out.reserve(count);
        for (auto const& v : e["values"]) {
            // An integer constant refuses 3.0, which JSON holds as a float, while a float constant
            // accepts a plain 3.
            if (!v.is_number() || (std::is_integral_v<T> && !v.is_number_integer()))
                fail(key + " holds a value of the wrong kind");
            if constexpr (std::is_integral_v<T>) {
                // The library would cut 2^32 down to 0 without a word.
                const bool fits = v.is_number_unsigned()
                                      ? v.get<std::uint64_t>() <= INT_MAX
                                      : v.get<std::int64_t>() >= INT_MIN && v.get<std::int64_t>() <= INT_MAX;
                if (!fits)
                    fail(key + " holds " + v.dump() + ", outside the integers it may hold");
                out.push_back(static_cast<T>(v.get<std::int64_t>()));
            } else {
                const double d = v.get<double>();
                // A double beyond the float range, such as 1e39, has no defined cast to float and
                // must be refused before the push.
                if (!std::isfinite(d) || std::fabs(d) > FLT_MAX)
                    fail(key + " holds " + v.dump() + ", not a finite 32-bit float");
                out.push_back(static_cast<T>(d));
            }
        }
        return out;
    }
    std::vector<float> floats(std::string const& key, std::vector<int> const& shape) const {
        return values<float>(key, shape);
    }
    std::vector<int> ints(std::string const& key, std::vector<int> const& shape) const {
        return values<int>(key, shape);
    }
    // A sample clamp or step: two small non-negative integers.
    std::vector<int> clamps(std::string const& key) const {
        std::vector<int> v = ints(key, {2});
        for (int k : v)
            if (k < 0 || k > ConstantsLimits::MAX_CLAMP)
                fail(key + " holds " + std::to_string(k) + ", outside 0 to " +
                     std::to_string(ConstantsLimits::MAX_CLAMP));
        return v;
    }
    // A strided slice's start [0, point, 0].
    int meshPoint(std::string const& key) const {
        // Only the middle entry is used; the reader bounds it because fit indexes the mesh with
        // it.
        const std::vector<int> start = ints(key, {3});
        if (start[1] < 0 || start[1] >= MESH_POINTS)
            fail(key + " starts at " + std::to_string(start[1]) + ", not a mesh point");
        return start[1];
    }
    template <typename T, std::size_t N>
    void copy(std::vector<T> const& from, std::array<T, N>& to) const {
        // There is no length check here: each caller first requires a shape whose product is N.
        std::copy(from.begin(), from.end(), to.begin());
    }

    std::string path_;
    nlohmann::json json_;
};

// One engine network with its outputs' sizes, checked by a first run on zeros.
class Network {
public:
    Network(std::string const& path, std::string input, ZavaVid::TensorShape shape, std::vector<std::string> outputs,
            std::vector<std::size_t> sizes)
        : path_(path), input_(std::move(input)), shape_(shape), outputs_(std::move(outputs)), sizes_(std::move(sizes)) {
        // Read outside the try block, since readWhole already puts the class name in its message.
        const std::string bytes = readWhole(path, ZavaVid::ModelFile::ModelFileLimits::MAX_NETWORK_BYTES);
        try {
            std::istringstream stream(bytes);
            engine_ = std::make_unique<ZavaVid::ZavaVid>(ZavaVid::Options{});
            engine_->LoadModel(stream, ZavaVid::Backend::DarIDO, input_, outputs_);
        } catch (std::exception const& e) {
            throw std::runtime_error("BV::AttentionFaceMesh: cannot load the network " + path + ": " + e.what());
        }
        // The slots must exist before the trial run below, which fills values_[i] for each output.
        values_.resize(outputs_.size());
        // A run on zeros brings a missing output or a wrong output size to light while loading,
        // not at the first picture.
        std::vector<float> zeros(static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.height) *
                                 static_cast<std::size_t>(shape.channels));
        run(zeros.data());
    }

    // Runs the network and copies each output into a float buffer in NHWC order. The input pointer
    // must cover the whole of shape_, as its length is not passed.
    void run(float* input) {
        ZavaVid::Tensor tensor =
            ZavaVid::Tensor::Wrap(shape_, ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC}, input);
        ZavaVid::TensorMap& outputs = answers_;
        try {
            engine_->PredictInto(tensor, outputs, true);
        } catch (std::exception const& e) {
            throw std::runtime_error("BV::AttentionFaceMesh: the network " + path_ + " fails: " + e.what());
        }
        for (std::size_t i = 0; i < outputs_.size(); ++i) {
            const auto found = outputs.find(outputs_[i]);
            if (found == outputs.end())
                throw std::runtime_error("BV::AttentionFaceMesh: the network " + path_ + " has no output " +
                                         outputs_[i]);
            ZavaVid::Tensor const& t = found->second;
            ZavaVid::TensorShape const& s = t.GetShape();
            // The batch is part of the count. Negative dimensions become 0, because a cast to
            // size_t would turn them into huge numbers.
            const std::size_t count =
                static_cast<std::size_t>(std::max(0, s.width)) * static_cast<std::size_t>(std::max(0, s.height)) *
                static_cast<std::size_t>(std::max(0, s.channels)) * static_cast<std::size_t>(std::max(0, s.batch));
            // This check is what lets callers index outputs by their expected sizes.
            if (count != sizes_[i])
                throw std::runtime_error("BV::AttentionFaceMesh: the network " + path_ + "'s output " + outputs_[i] +
                                         " holds " + std::to_string(count) + " values, not " +
                                         std::to_string(sizes_[i]));
            auto& out = values_[i];
            out.resize(count);
            // An answer already in float NHWC is copied as it is; anything else is converted first
            // so that readers see one layout.
            if (t.GetFormat().dataType == ZavaVid::Float32 && t.GetFormat().layout == ZavaVid::NHWC) {
                std::memcpy(out.data(), t.GetData(), count * sizeof(float));
            } else {
                const ZavaVid::Tensor plain =
                    ZavaVid::Tensor::ConvertToFormat(t, ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC});
                std::memcpy(out.data(), plain.GetData(), count * sizeof(float));
            }
        }
    }
    // The index follows the order of names given to the constructor. The next run overwrites the
    // contents behind the reference.
    std::vector<float> const& output(std::size_t i) const { return values_[i]; }

private:
    std::string path_;
    std::string input_;
    ZavaVid::TensorShape shape_;
    std::vector<std::string> outputs_;
    std::vector<std::size_t> sizes_;
    // The engine's answers, their entries reused from run to run.
    ZavaVid::TensorMap answers_;
    std::unique_ptr<ZavaVid::ZavaVid> engine_;
    std::vector<std::vector<float>> values_;
};

// The three regions of a constants file, each checked.
struct Regions {
    Region lips, left, right;
};

Regions readRegions(std::string const& text, std::string const& name) {
    // The reader, and the JSON it holds, last only for this call; the regions own copies of their
    // numbers.
    const ConstantsReader reader(text, name);
    return {reader.region("lips", LIPS_POINTS), reader.region("leftEye", EYE_POINTS),
            reader.region("rightEye", EYE_POINTS)};
}

Regions readRegionsFile(std::string const& path) {
    return readRegions(readWhole(path, ZavaVid::ModelFile::ModelFileLimits::MAX_CONFIGURATION_BYTES), path);
}

std::string inFolder(std::string const& folder, const char* name) {
    // Both "models" and "models/" lead to "models/name", and an empty folder leaves the bare name,
    // relative to the working directory.
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

}  // namespace

struct AttentionFaceMesh::Impl {
    // The constants are read before any network is loaded, and a failure in either throws, so no
    // half-loaded object comes into being.
    explicit Impl(std::string const& folder)
        : regions(readRegionsFile(inFolder(folder, AttentionFaceMeshFiles::CONSTANTS))),
          lipsRegion(std::move(regions.lips)),
          leftRegion(std::move(regions.left)),
          rightRegion(std::move(regions.right)),
          backbone(inFolder(folder, AttentionFaceMeshFiles::BACKBONE), AttentionTensors::INPUT,
                   {INPUT_SIDE, INPUT_SIDE, INPUT_CHANNELS, 1},
                   {AttentionTensors::MESH, AttentionTensors::FACE_FLAG, AttentionTensors::FEATURES},
                   {MESH_POINTS * MESH_VALUES, 1, FEATURE_SIDE * FEATURE_SIDE * FEATURE_CHANNELS}),
          lips(inFolder(folder, AttentionFaceMeshFiles::LIPS), AttentionTensors::LIPS_WINDOW, windowShape(lipsRegion),
               {AttentionTensors::LIPS}, {LIPS_POINTS * 2}),
          leftEye(inFolder(folder, AttentionFaceMeshFiles::LEFT_EYE), AttentionTensors::LEFT_EYE_WINDOW,
                  windowShape(leftRegion), {AttentionTensors::LEFT_EYE, AttentionTensors::LEFT_IRIS},
                  {EYE_POINTS * 2, IRIS_POINTS * 2}),
          rightEye(inFolder(folder, AttentionFaceMeshFiles::RIGHT_EYE), AttentionTensors::RIGHT_EYE_WINDOW,
                   windowShape(rightRegion), {AttentionTensors::RIGHT_EYE, AttentionTensors::RIGHT_IRIS},
                   {EYE_POINTS * 2, IRIS_POINTS * 2}) {
        input.resize(static_cast<std::size_t>(INPUT_SIDE) * INPUT_SIDE * INPUT_CHANNELS);
    }

    static ZavaVid::TensorShape windowShape(Region const& r) {
        // The order is width, height, channels, batch, so columns come before rows.
        return {r.gridColumns, r.gridRows, FEATURE_CHANNELS, 1};
    }

    // Expects the backbone to have run on the current patch, since output 2 is its feature map and
    // the mesh passed in must belong to it. The shared window is resized and wholly rewritten for
    // each region, so one region's window is gone once the next starts.
    void runRegion(Region& region, Network& head, float const* mesh) {
        region.fit(mesh);
        window.resize(static_cast<std::size_t>(region.gridRows) * static_cast<std::size_t>(region.gridColumns) *
                      FEATURE_CHANNELS);
        region.sample(backbone.output(2).data(), FEATURE_SIDE, FEATURE_SIDE, FEATURE_CHANNELS, window.data());
        head.run(window.data());
    }

    // Members are initialised in the order declared here: the regions are read, moved out, and
    // only then asked by windowShape for the heads' input sizes. Putting the networks first would
    // read regions that do not exist yet.
    Regions regions;  // moved into the three below
    Region lipsRegion, leftRegion, rightRegion;
    Network backbone, lips, leftEye, rightEye;
    std::vector<float> input, window;
};

namespace AttentionFaceMeshInternal {

// The regions are dropped; the result is the exception thrown when a constant is refused.
void checkConstants(std::string const& text, std::string const& name) { readRegions(text, name); }

void sampleWindows(std::string const& text, std::string const& name, float const* mesh, std::vector<float>& window) {
    Regions regions = readRegions(text, name);
    // On a map of ones each sampled value is the sum of the weights whose corners lie inside the
    // map, so it shows where a window runs past the end.
    const std::vector<float> features(static_cast<std::size_t>(FEATURE_SIDE) * FEATURE_SIDE * FEATURE_CHANNELS, 1.0f);
    window.clear();
    for (Region* r : {&regions.lips, &regions.left, &regions.right}) {
        r->fit(mesh);
        const std::size_t start = window.size();
        // The write position is kept as an offset, because growing the vector may move its
        // storage.
        window.resize(start + static_cast<std::size_t>(r->gridRows) * static_cast<std::size_t>(r->gridColumns) *
                                  FEATURE_CHANNELS);
        r->sample(features.data(), FEATURE_SIDE, FEATURE_SIDE, FEATURE_CHANNELS, window.data() + start);
    }
}

}  // namespace AttentionFaceMeshInternal

AttentionFaceMesh::AttentionFaceMesh(std::string const& modelsFolder) : impl_(std::make_unique<Impl>(modelsFolder)) {}
// Defined here, where Impl is complete, as unique_ptr needs the full type to delete it.
AttentionFaceMesh::~AttentionFaceMesh() = default;

// The reference points into the object and ends with it.
std::vector<int> const& AttentionFaceMesh::lipsIndices() const { return impl_->lipsRegion.indices; }
std::vector<int> const& AttentionFaceMesh::leftEyeIndices() const { return impl_->leftRegion.indices; }
std::vector<int> const& AttentionFaceMesh::rightEyeIndices() const { return impl_->rightRegion.indices; }

// The patch must hold INPUT_SIDE x INPUT_SIDE x INPUT_CHANNELS floats, as the copy takes its
// length from the input buffer.
void AttentionFaceMesh::run(float const* patch, AttentionFaceMeshResult& result) {
    Impl& m = *impl_;
    std::copy(patch, patch + m.input.size(), m.input.begin());
    m.backbone.run(m.input.data());
    // This reference stays good through the three regions below, because the heads are separate
    // networks and write their own outputs.
    std::vector<float> const& mesh = m.backbone.output(0);
    result.mesh.assign(mesh.begin(), mesh.end());
    // The sigmoid turns the logit into a score between 0 and 1: 0 gives 0.5 and 2 gives about
    // 0.88.
    result.faceScore = 1.0f / (1.0f + std::exp(-m.backbone.output(1)[0]));
    m.runRegion(m.lipsRegion, m.lips, mesh.data());
    // Must follow runRegion, which refits the affine that maps the points back.
    m.lipsRegion.backTransform(m.lips.output(0), result.lips);
    m.runRegion(m.leftRegion, m.leftEye, mesh.data());
    m.leftRegion.backTransform(m.leftEye.output(0), result.leftEye);
    // The iris is the eye head's second output and shares the eye's window, so the same affine
    // serves both.
    m.leftRegion.backTransform(m.leftEye.output(1), result.leftIris);
    m.runRegion(m.rightRegion, m.rightEye, mesh.data());
    m.rightRegion.backTransform(m.rightEye.output(0), result.rightEye);
    m.rightRegion.backTransform(m.rightEye.output(1), result.rightIris);
}

}  // namespace BV
