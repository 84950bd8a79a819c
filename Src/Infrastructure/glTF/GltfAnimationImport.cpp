/*
 * Groups an animation's channels by target node, turns their samplers into lists of timed float
 * vectors, and stores those in a layer as typed tracks. Times and outputs are read separately,
 * then joined by channelKeys according to the interpolation, so applyChannel sees only keys meant
 * for linear interpolation. Weight channels need context.morphTargetNames, which the geometry
 * import fills, so that import has to run first on the same context. Bad indices, times or
 * component counts end the import with an exception.
 */
#include "Src/Infrastructure/glTF/GltfAnimationImport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "Src/Common/Log.h"
#include "Src/Diorel/Primitives/AnimationLayer.h"
#include "Src/Diorel/Primitives/AnimationTrackKeyFramed.h"
#include "Src/Infrastructure/glTF/CurveOptimizer.h"
#include "Src/Infrastructure/glTF/GltfUtils.h"

namespace BV::Infrastructure::glTF::AnimationImport {

namespace {

using namespace Diorel::Primitives;
using Diorel::Tweens::TimeValue;
namespace Path = GltfConstants::Animation::Path;
namespace Interpolation = GltfConstants::Animation::Interpolation;

constexpr const char* BASE_LAYER = "baseLayer";

struct Keyframe {
    float time;
    std::vector<float> values;
};

const tinygltf::Accessor& accessorAt(const tinygltf::Model& model, int index) {
    if (!Utils::isIndexValid(index, model.accessors.size()))
        throw std::runtime_error("Invalid accessor index " + std::to_string(index));
    return model.accessors[static_cast<std::size_t>(index)];
}

// Checks the times once so that later code can rely on them: strict increase keeps the interval d
// in channelKeys above zero, and times 0, 0.5, 0.5 are refused at i = 2. An accessor without
// elements gives an empty list.
std::vector<float> readTimes(const tinygltf::Model& model, const tinygltf::Accessor& accessor) {
    if (accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || accessor.type != TINYGLTF_TYPE_SCALAR)
        throw std::runtime_error("Sampler input must be scalar floats");
    const std::vector<uint8_t> bytes = Utils::getBufferData(model, accessor);
    std::vector<float> times(accessor.count);
    std::memcpy(times.data(), bytes.data(), times.size() * sizeof(float));
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (!std::isfinite(times[i]) || times[i] < 0.0f || (i > 0 && !(times[i] > times[i - 1])))
            throw std::runtime_error("Sampler input times must be finite, non-negative and increasing");
    }
    return times;
}

// Copies through memcpy because the address need not be aligned for the type. Integers are scaled
// to the unit range without consulting the accessor's normalized flag. The unsupported flag is
// only ever set here, so the caller clears it.
float decode(const uint8_t* at, int type, bool& unsupported) {
    switch (type) {
        case 5120: {
            int8_t c;
            std::memcpy(&c, at, 1);
            // A signed byte has one more negative value than positive: -128 / 127 is about -1.008,
            // which is raised to -1.
            return std::max(static_cast<float>(c) / 127.0f, -1.0f);
        }
        case 5121: return static_cast<float>(*at) / 255.0f;
        case 5122: {
            int16_t c;
            std::memcpy(&c, at, 2);
            return std::max(static_cast<float>(c) / 32767.0f, -1.0f);
        }
        case 5123: {
            uint16_t c;
            std::memcpy(&c, at, 2);
            return static_cast<float>(c) / 65535.0f;
        }
        case 5126: {
            float c;
            std::memcpy(&c, at, 4);
            return c;
        }
        default: unsupported = true; return 0.0f;
    }
}

// The times must not be empty, since their count is a divisor below. The frame time, in seconds,
// matters only for cubic splines.
std::vector<Keyframe> channelKeys(const std::vector<float>& times, const SamplerOutputValues& outputs,
                                  const std::string& interpolation, double frameTime) {
    const std::size_t inputs = times.size();
    if (inputs > outputs.size())
        throw std::runtime_error(
            "Sampler input values count must be less than or equal to sampler output values count.");
    // Output elements per key, rounded down, so a remainder at the end stays unread. Two times
    // with eight scalars give m = 4: key 0 owns elements 0 to 3 and key 1 owns 4 to 7, one weight
    // per morph target.
    const std::size_t m = outputs.size() / inputs;
    auto element = [&](std::size_t index) -> const std::vector<float>& { return outputs[index]; };
    auto valuesOf = [&](std::size_t k) {
        if (m == 1)
            return element(k);
        std::vector<float> v;
        for (std::size_t e = k * m; e < k * m + m; ++e)
            v.push_back(element(e).front());
        return v;
    };
    std::vector<Keyframe> keys;
    if (interpolation == Interpolation::LINEAR) {
        for (std::size_t k = 0; k < inputs; ++k)
            keys.push_back({times[k], valuesOf(k)});
    } else if (interpolation == Interpolation::STEP) {
        // Each interval becomes two keys of equal value. Times 0, 1, 2 with A and B as the values
        // of the two intervals give (0, A), (1, A), (1, B), (2, B), so the jump falls between two
        // keys that share time 1.
        for (std::size_t k = 0; k + 1 < inputs; ++k) {
            keys.push_back({times[k], valuesOf(k)});
            keys.push_back({times[k + 1], valuesOf(k)});
        }
    } else if (interpolation == Interpolation::CUBIC_SPLINE) {
        // Extra elements past 3n per key are never read: each key's reads stay below (k + 1)·m.
        const std::size_t n = m / 3;
        // Values of key k and target j: in-tangent, value, out-tangent, each a whole element
        // with one target and its first component with several.
        auto part = [&](std::size_t k, std::size_t slot, std::size_t j) -> std::vector<float> {
            // A key stores all its in-tangents, then all values, then all out-tangents. With two
            // morph targets m = 6 and n = 2, so the value of target 1 at key k is element 6k + 1 *
            // 2 + 1 = 6k + 3.
            const std::vector<float>& e = element(k * m + slot * n + j);
            return n == 1 ? e : std::vector<float>{e.front()};
        };
        for (std::size_t k = 0; k + 1 < inputs; ++k) {
            const float t0 = times[k];
            const float d = times[k + 1] - t0;
            // Whole frames that fit in the interval: 0.51 s at 30 frames per second is 15.3
            // frames, so 15 samples. The count stays a double until it has passed the limit,
            // because casting a double too large for the integer type is undefined.
            const double samples = std::trunc(static_cast<double>(d) / frameTime);
            if (samples + static_cast<double>(keys.size()) > static_cast<double>(Limits::MAX_CHANNEL_KEYS))
                throw std::runtime_error("Animation channel has too many samples");
            const auto count = static_cast<std::size_t>(samples);
            float t = t0;
            for (std::size_t c = 0; c < count; ++c) {
                // Position inside the interval, 0 at its first sample. The sum below is the cubic
                // Hermite form; tangents are per second, hence the factor d. At s = 0.5 both
                // values weigh 0.5 and the tangents weigh d / 8 and -d / 8.
                const float s = (t - t0) / d;
                const float s2 = s * s;
                const float s3 = s2 * s;
                Keyframe key{t, {}};
                for (std::size_t j = 0; j < n; ++j) {
                    const auto v0 = part(k, 1, j);
                    const auto b0 = part(k, 2, j);
                    const auto v1 = part(k + 1, 1, j);
                    const auto a1 = part(k + 1, 0, j);
                    for (std::size_t comp = 0; comp < v0.size(); ++comp)
                        key.values.push_back((2 * s3 - 3 * s2 + 1) * v0[comp] + (s3 - 2 * s2 + s) * d * b0[comp] +
                                             (3 * s2 - 2 * s3) * v1[comp] + (s3 - s2) * d * a1[comp]);
                }
                keys.push_back(std::move(key));
                t = static_cast<float>(static_cast<double>(t) + frameTime);
            }
        }
    } else {
        throw std::runtime_error(interpolation + " - undefined animation sampler interpolation type.");
    }
    if (keys.size() > Limits::MAX_CHANNEL_KEYS)
        throw std::runtime_error("Animation channel has too many samples");
    // A lone key gets a copy one second later before a late start is filled from 0, so one key (2,
    // A) becomes (0, A), (2, A), (3, A). In the other order the list would already hold two keys
    // and the copy at 3 would be skipped.
    if (keys.size() == 1)
        keys.push_back({keys.front().time + 1.0f, keys.front().values});
    if (!keys.empty() && keys.front().time > 0.0f)
        keys.insert(keys.begin(), Keyframe{0.0f, keys.front().values});
    return keys;
}

// Has to pass before makeTrack, whose converters index the values without a bounds check. Extra
// components are accepted and ignored.
void requireComponents(const std::vector<Keyframe>& keys, std::size_t n, const std::string& path) {
    for (const auto& key : keys) {
        if (key.values.size() < n)
            throw std::runtime_error("Animation output of " + path + " has fewer than " + std::to_string(n) +
                                     " components");
    }
}

template <typename Track, typename Value, typename Make>
std::shared_ptr<Track> makeTrack(Diorel::Scene* scene, const std::vector<Keyframe>& keys, Make make) {
    std::vector<TimeValue<Value>> values;
    values.reserve(keys.size());
    for (const auto& key : keys)
        values.push_back({key.time, make(key.values)});
    auto track = std::make_shared<Track>(scene, BV::uid());
    track->setTimeValues(values);
    return track;
}

// Picks the layer's slot from the target path. The caller must have checked the target node index,
// which is used here directly. An empty key list leaves the slot unset, which hasTracks looks for
// later.
void applyChannel(const GltfImportContext& context, AnimationLayer& layer, const tinygltf::AnimationChannel& channel,
                  const std::vector<Keyframe>& keys) {
    const std::string& path = channel.target_path;
    Diorel::Scene* scene = context.scene;
    if (path == Path::WEIGHTS && context.settings.importBlendShapeAnimations) {
        if (keys.empty())
            return;
        const auto& node = context.model.nodes[static_cast<std::size_t>(channel.target_node)];
        if (!Utils::isIndexValid(node.mesh, context.morphTargetNames.size()))
            throw std::runtime_error("Weights animation of a node without mesh");
        // Indexed by mesh, then by morph target. The name of target j is the key under which the
        // layer stores the track made from component j.
        const auto& names = context.morphTargetNames[static_cast<std::size_t>(node.mesh)];
        const std::size_t n = keys.front().values.size();
        if (names.size() < n)
            throw std::runtime_error("Weights animation has more values than the mesh has morph target names");
        // The count n came from the first key alone, so the other keys are held to it before v[j]
        // is read.
        requireComponents(keys, n, path);
        for (std::size_t j = 0; j < n; ++j)
            layer.setBlendShapeAnimation(names[j], makeTrack<FloatAnimationTrackKeyFramed, float>(
                                                       scene, keys, [j](const std::vector<float>& v) { return v[j]; }));
    } else if (path == Path::TRANSLATION || path == Path::SCALE) {
        if (keys.empty())
            return;
        requireComponents(keys, 3, path);
        auto track = makeTrack<Vec3AnimationTrackKeyFramed, glm::vec3>(
            scene, keys, [](const std::vector<float>& v) { return glm::vec3(v[0], v[1], v[2]); });
        if (path == Path::TRANSLATION)
            layer.setAnimationPos(track);
        else
            layer.setAnimationScale(track);
    } else if (path == Path::ROTATION) {
        if (keys.empty())
            return;
        requireComponents(keys, 4, path);
        // glTF stores x, y, z, w while the glm::quat constructor takes w first, so (0, 0, 0, 1)
        // from the file becomes quat(1, 0, 0, 0), the identity.
        layer.setAnimationRot(makeTrack<QuaternionAnimationTrackKeyFramed, glm::quat>(
            scene, keys, [](const std::vector<float>& v) { return glm::quat(v[3], v[0], v[1], v[2]); }));
    } else {
        throw std::runtime_error(path + " - undefined animation path.");
    }
}

// Does nothing for a track of another type, which lets optimizeLayer try the types in turn. The
// keys are a copy, so thinning takes effect only through setTimeValues.
template <typename Track>
void thin(const std::shared_ptr<AnimationTrack>& track, const CurveOptimizer& optimizer) {
    if (auto typed = std::dynamic_pointer_cast<Track>(track)) {
        auto keys = typed->getTimeValues();
        optimizer.optimize(keys);
        typed->setTimeValues(keys);
    }
}

// The layer is const but holds its tracks by shared pointer, so their keys are replaced in place.
void optimizeLayer(const AnimationLayer& layer) {
    const CurveOptimizer optimizer;
    for (const auto& [name, track] : layer.getChannelIndex()) {
        thin<FloatAnimationTrackKeyFramed>(track, optimizer);
        thin<Vec3AnimationTrackKeyFramed>(track, optimizer);
        thin<QuaternionAnimationTrackKeyFramed>(track, optimizer);
    }
}

bool hasTracks(const AnimationLayer& layer) {
    return layer.getAnimationPos() || layer.getAnimationRot() || layer.getAnimationScale() ||
           !layer.getBlendShapeAnimations().empty();
}

}  // namespace

// Gives one inner vector per accessor element. The empty result for an unsupported type makes
// importAnimations go on with an empty key list instead of failing.
SamplerOutputValues getFloatOutputSamplerValues(const tinygltf::Model& model, const tinygltf::Accessor& accessor) {
    std::size_t components = 0;
    if (accessor.type == TINYGLTF_TYPE_SCALAR)
        components = 1;
    else if (accessor.type == TINYGLTF_TYPE_VEC3)
        components = 3;
    else if (accessor.type == TINYGLTF_TYPE_VEC4)
        components = 4;
    if (components == 0 || accessor.componentType < 5120 || accessor.componentType > 5126) {
        BV_LOG_WARNING("Unsupported keyframe output type\n");
        return {};
    }
    const std::vector<uint8_t> bytes = Utils::getBufferData(model, accessor);
    const std::size_t size = DataMaps::COMPONENT_TYPE_SIZE.at(accessor.componentType);
    SamplerOutputValues out(accessor.count, std::vector<float>(components));
    for (std::size_t e = 0; e < accessor.count; ++e) {
        for (std::size_t c = 0; c < components; ++c) {
            bool unsupported = false;
            // Elements are taken as tightly packed: component 2 of element 5 in a VEC3 of 16-bit
            // values starts at byte (5 * 3 + 2) * 2 = 34. Type 5125 has a size but no case in
            // decode, so it yields 0 and a warning per component.
            out[e][c] = decode(bytes.data() + (e * components + c) * size, accessor.componentType, unsupported);
            if (unsupported)
                BV_LOG_WARNING("Unsupported keyframe output component type\n");
        }
    }
    return out;
}

AnimationsDataMap importAnimations(const GltfImportContext& context, nlohmann::json& extras) {
    double framerate = Limits::DEFAULT_FRAMERATE;
    if (context.settings.framerate) {
        framerate = *context.settings.framerate;
        // Zero is refused before it can be a divisor in the frame time, and the negated comparison
        // after it also catches NaN.
        if (framerate == 0.0)
            throw std::runtime_error("Framerate cannot be 0");
        if (!(framerate > 0.0) || !std::isfinite(framerate))
            throw std::runtime_error("Framerate must be positive");
        if (framerate > Limits::HIGH_FRAMERATE)
            BV_LOG_WARNING("Framerate seems to be too high\n");
    }
    const double frameTime = 1.0 / framerate;
    // "animations" stays empty; each animation's extras go to "animation", which a document
    // without animations does not get.
    extras["animations"] = nlohmann::json::array();
    AnimationsDataMap result;
    const tinygltf::Model& model = context.model;
    for (const tinygltf::Animation& animation : model.animations) {
        // Grouping first puts a node's translation, rotation and scale in the same layer even when
        // other nodes' channels lie between them. The pointers stay valid because the model does
        // not change meanwhile.
        std::map<int, std::vector<const tinygltf::AnimationChannel*>> byNode;
        for (const auto& channel : animation.channels) {
            if (channel.target_node == TinyGltfConstants::NO_PROPERTY_IDX)
                continue;
            if (!Utils::isIndexValid(channel.target_node, model.nodes.size()))
                throw std::runtime_error("Animation channel targets node " + std::to_string(channel.target_node) +
                                         " which does not exist");
            byNode[channel.target_node].push_back(&channel);
        }
        const std::string name = animation.name.empty() ? BASE_LAYER : animation.name;
        for (const auto& [node, channels] : byNode) {
            auto layer = std::make_shared<AnimationLayer>(context.scene, BV::uid());
            for (const tinygltf::AnimationChannel* channel : channels) {
                if (!Utils::isIndexValid(channel->sampler, animation.samplers.size()))
                    throw std::runtime_error("Animation channel names a missing sampler");
                const tinygltf::AnimationSampler& sampler =
                    animation.samplers[static_cast<std::size_t>(channel->sampler)];
                const std::vector<float> times = readTimes(model, accessorAt(model, sampler.input));
                const SamplerOutputValues outputs =
                    getFloatOutputSamplerValues(model, accessorAt(model, sampler.output));
                // An empty channel still names its path, so an unknown one fails the import.
                const std::vector<Keyframe> keys = times.empty() || outputs.empty()
                                                       ? std::vector<Keyframe>{}
                                                       : channelKeys(times, outputs, sampler.interpolation, frameTime);
                applyChannel(context, *layer, *channel, keys);
            }
            // Tested before result[node] is touched, since that access alone would create an entry
            // for a node without tracks.
            if (!hasTracks(*layer))
                continue;
            if (context.settings.optimizeCurves)
                optimizeLayer(*layer);
            result[node].push_back({layer, name});
        }
        // Runs even for an animation that gave no layer, so the entries keep the order and count
        // of the model's animations. The first push_back turns an absent value into an array.
        extras["animation"].push_back(animation.extras_json_string.empty()
                                          ? nlohmann::json::object()
                                          : nlohmann::json::parse(animation.extras_json_string));
    }
    return result;
}

}  // namespace BV::Infrastructure::glTF::AnimationImport
