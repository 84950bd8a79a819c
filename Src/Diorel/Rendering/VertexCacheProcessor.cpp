/*
 * Adds cached per-vertex animation to a mesh's static vertices and works out the matching bounding
 * box. The constructor copies the layout and vertices into vertexMesh_; update then overwrites the
 * animated attributes there, reading the base values from the mesh passed in, so repeated calls do
 * not pile up. Vertices and boxes both go through findSegment, so at the same time they blend the
 * same way between key frames. update leaves bounds_ alone: the box for another time comes from
 * calculateAabb.
 */
#include "Src/Diorel/Rendering/internal/VertexCacheProcessor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Tweens/KeySegmentSearch.h"

namespace BV::Diorel::Rendering {

namespace {
// The key interval holding a time and how far into it the time lies.
struct KeySegment {
    std::size_t k0 = 0;
    std::size_t k1 = 0;
    float f = 1.0f;
};

// The key interval holding the clamped time, found on the channel's key times as on any
// key-framed track: fewer than two key frames throw "Track should have at least 2 keys".
KeySegment findSegment(const Primitives::VertexCacheChannel& channel, float time) {
    const auto& keys = channel.keyframes;
    // Key times are compared with a time counted from the channel's start, so the upper limit is
    // the channel's length. A channel that ends before it starts gets the limit 0, which keeps the
    // bounds of std::clamp in order.
    const float t = std::clamp(time, 0.0f, std::max(channel.endTime - channel.startTime, 0.0f));
    std::vector<Tweens::TimeValue<std::int32_t>> track;
    track.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        track.push_back({keys[i].time, static_cast<std::int32_t>(i)});
    Tweens::KeySearchState state;
    const auto [k0, k1] = Tweens::findKeySegment(track, state, t);
    KeySegment out;
    out.k0 = static_cast<std::size_t>(k0);
    out.k1 = static_cast<std::size_t>(k1);
    const float t0 = keys[out.k0].time, t1 = keys[out.k1].time;
    // Two keys at the same time would divide by zero, so k1 is taken whole with f = 1. Otherwise
    // keys at 2 and 4 with t = 2.5 give 0.5 / 2 = 0.25.
    out.f = std::abs(t0 - t1) < FLT_EPSILON ? 1.0f : (t - t0) / (t1 - t0);
    // A time outside the two keys holds the nearer one instead of running past it.
    out.f = std::clamp(out.f, 0.0f, 1.0f);
    return out;
}

// Aabb is filled with a centre and half extents: x from 0 to 4 gives centre 2 and half extent 2.
Aabb boxOf(const glm::vec3& lo, const glm::vec3& hi) {
    const glm::vec3 center = (lo + hi) * 0.5f;
    return {center, hi - center};
}

// Returns the first match as a pointer into the mesh's own list, so it lasts only while that list
// is unchanged.
const Primitives::VertexCacheChannel* positionChannel(const Primitives::Mesh& mesh) {
    for (const auto& channel : mesh.vertexCacheChannels)
        if (channel.attributeSemantic == Primitives::defaultPositionSemantic())
            return &channel;
    return nullptr;
}

template <typename T>
T valueAt(const std::vector<std::uint8_t>& bytes, std::size_t index) {
    T value;
    // The bytes need not be aligned for T, hence the copy. The caller keeps index inside the
    // buffer.
    std::memcpy(&value, bytes.data() + index * sizeof(T), sizeof(T));
    return value;
}

template <typename T>
void applyChannel(const Primitives::Mesh& source, Primitives::Mesh& target, const Primitives::Attribute& attribute,
                  const Primitives::VertexCacheChannel& channel, const KeySegment& segment, float weight) {
    const auto reader = source.createVertexAttributeAccessor<T>(attribute);
    const auto writer = target.createVertexAttributeAccessor<T>(attribute);
    if (!reader || !writer)
        return;
    const auto& a = channel.keyframes[segment.k0].data;
    const auto& b = channel.keyframes[segment.k1].data;
    // Both key frames must hold the value read, and so must both meshes.
    const std::size_t n = std::min(
        {a.size() / sizeof(T), b.size() / sizeof(T), std::size_t(reader->size()), std::size_t(writer->size())});
    // Vertices from n on keep what the target already holds. A 30-byte key frame of 12-byte values
    // covers two.
    for (std::size_t i = 0; i < n; ++i) {
        const T va = valueAt<T>(a, i);
        // Key data are offsets from the base vertex: base 1, keys 0.2 and 0.6, f 0.5 and weight
        // 0.5 give 1 + 0.4 * 0.5 = 1.2.
        const T d = va + (valueAt<T>(b, i) - va) * segment.f;
        T value = reader->get(i) + d * weight;
        // w is not treated as an offset: it comes whole from key k0, whatever the weight.
        if constexpr (std::is_same_v<T, glm::vec4>)
            value.w = va.w;
        writer->set(i, value);
    }
}
}  // namespace

VertexCacheProcessor::VertexCacheProcessor(const Primitives::Mesh& mesh) {
    vertexMesh_.layout = mesh.layout;
    vertexMesh_.vertices = mesh.vertices;
    bounds_ = calculateAabb(mesh, 0.0f, 1.0f);
}

Aabb VertexCacheProcessor::calculateAabb(const Primitives::Mesh& mesh, float time, float weight) const {
    if (const auto* channel = positionChannel(mesh))
        return calculateAabb(mesh, *channel, time, weight);
    return boxOf(mesh.aabbMin, mesh.aabbMax);
}

Aabb VertexCacheProcessor::calculateAabb(const Primitives::Mesh& mesh, const Primitives::VertexCacheChannel& channel,
                                         float time, float weight) const {
    // The channel is compared by address, so an equal copy does not meet the condition.
    mAssert(&channel == positionChannel(mesh) && channel.stride == 3, "");
    const KeySegment segment = findSegment(channel, time);
    const auto& boxes = mesh.vertexCacheAabbKeyframes;
    // Without boxes for the key frames there is nothing to move the static box by.
    if (segment.k1 >= boxes.size())
        return boxOf(mesh.aabbMin, mesh.aabbMax);
    const glm::vec3 m = boxes[segment.k0].aabbMin + (boxes[segment.k1].aabbMin - boxes[segment.k0].aabbMin) * segment.f;
    const glm::vec3 M = boxes[segment.k0].aabbMax + (boxes[segment.k1].aabbMax - boxes[segment.k0].aabbMax) * segment.f;
    // Key boxes are absolute, unlike the vertex offsets, so weight slides from the static box to
    // the key box: static min 0, key min -2 and weight 0.5 give -1.
    return boxOf(mesh.aabbMin + (m - mesh.aabbMin) * weight, mesh.aabbMax + (M - mesh.aabbMax) * weight);
}

void VertexCacheProcessor::update(const Primitives::Mesh& mesh, float time, float weight) {
    for (const auto& channel : mesh.vertexCacheChannels) {
        // Tested before the layout lookup, so a bad stride throws even for an attribute the mesh
        // lacks. Channels earlier in the list are already written by then.
        if (channel.stride != 3 && channel.stride != 4)
            throw Exception("Unsupported vertex cache channel attribute format");
        const Primitives::Attribute* attribute = mesh.layout.getAttribute(channel.attributeSemantic);
        if (!attribute)
            continue;
        const KeySegment segment = findSegment(channel, time);
        if (channel.stride == 3)
            applyChannel<glm::vec3>(mesh, vertexMesh_, *attribute, channel, segment, weight);
        else
            applyChannel<glm::vec4>(mesh, vertexMesh_, *attribute, channel, segment, weight);
    }
}

}  // namespace BV::Diorel::Rendering
