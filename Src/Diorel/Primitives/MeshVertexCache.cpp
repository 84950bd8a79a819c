// Vertex-cache channels in the mesh's stored form. Version 2 stores positions as IEEE half
// floats and normals and tangents as 32-bit codes of the absolute unit vector; in memory
// every keyframe holds differences from the mesh's own attribute values. Older versions
// stored absolute floats, converted to differences on the way in.

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/HalfFloat.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Tweens/GenericTween.h"

namespace BV::Diorel::Primitives {

namespace {
namespace Keys {
// These names are looked up in stored data by the reader and written by the writer, so changing
// one makes existing meshes unreadable.
constexpr Serialization::Key START_TIME("startTime");
constexpr Serialization::Key END_TIME("endTime");
constexpr Serialization::Key STRIDE("stride");
constexpr Serialization::Key ATTRIBUTE_SEMANTIC("attributeSemantic");
constexpr Serialization::Key KEYFRAMES("keyframes");
constexpr Serialization::Key TIME("time");
constexpr Serialization::Key ATTRIBUTES("attributes");
}  // namespace Keys

using KeyframeTween = Tweens::GenericTween<int32_t, int32_t, Tweens::InterpolatorNoLerp<int32_t>>;

// A code holds x in bits 0 to 14, y in bits 15 to 29, the sign of z in bit 30 and the sign of a
// tangent's w in bit 31.
constexpr uint32_t UNIT_MAX = 32767;  // 15 bits per coded component
constexpr uint32_t Z_NON_NEGATIVE = 1u << 30;
constexpr uint32_t W_NON_NEGATIVE = 1u << 31;

// Chosen once per channel by codingOf; the reader and the writer must reach the same choice, or
// the bytes would be read at the wrong width.
enum class Coding { None, Position, Normal, Tangent };

// How a channel's keyframes are stored: only the three predefined attributes the mesh
// actually has are coded; every other channel stores no keyframe data.
Coding codingOf(const Mesh& mesh, const VertexCacheChannel& channel) {
    if (channel.attributeSemantic == defaultPositionSemantic() &&
        mesh.layout.containsAttribute(PredefinedAttribute::Position))
        return Coding::Position;
    if (channel.attributeSemantic == defaultNormalSemantic() &&
        mesh.layout.containsAttribute(PredefinedAttribute::Normal))
        return Coding::Normal;
    if (channel.attributeSemantic == defaultTangentSemantic() &&
        mesh.layout.containsAttribute(PredefinedAttribute::Tangent))
        return Coding::Tangent;
    return Coding::None;
}

// Copies the object's raw bytes, so it suits plain values such as floats and glm vectors, and
// keeps the machine's byte order.
template <typename T>
void append(std::vector<uint8_t>& bytes, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
}

// The index counts elements of T, not bytes. Nothing is checked here: callers derive their loop
// limits from the byte length. Copying keeps the read valid at unaligned addresses.
template <typename T>
T loadAt(const uint8_t* bytes, std::size_t index) {
    T value;
    std::memcpy(&value, bytes + index * sizeof(T), sizeof value);
    return value;
}

// Maps -1..1 onto 0..32767, rounding down: -1 gives 0, 1 gives 32767, and 0 gives 16383, which
// decodes to about -0.00003 rather than exactly 0.
uint32_t quantise(float v) {
    const float clamped = std::clamp(v, -1.0f, 1.0f);
    return static_cast<uint32_t>(std::floor((clamped * 0.5f + 0.5f) * static_cast<float>(UNIT_MAX))) & UNIT_MAX;
}

// The size of z is dropped and only its sign kept, so the vector must have unit length for
// decodeUnit to recover it. A z of zero counts as non-negative.
uint32_t encodeUnit(const glm::vec3& v) {
    return quantise(v.x) | (quantise(v.y) << 15) | (v.z >= 0.0f ? Z_NON_NEGATIVE : 0u);
}

glm::vec3 decodeUnit(uint32_t code) {
    const float x = static_cast<float>(code & UNIT_MAX) / static_cast<float>(UNIT_MAX) * 2.0f - 1.0f;
    const float y = static_cast<float>((code >> 15) & UNIT_MAX) / static_cast<float>(UNIT_MAX) * 2.0f - 1.0f;
    const float s = x * x + y * y;
    // Rounding can push x and y slightly outside the unit circle: (-0.6, -0.8) decodes to a sum of
    // squares near 1.0001. Taking z as 0 there avoids the square root of a negative number.
    float z = s >= 1.0f ? 0.0f : std::sqrt(1.0f - s);
    if (!(code & Z_NON_NEGATIVE))
        z = -z;
    return {x, y, z};
}

// The mesh's own value of the coded attribute, when an accessor of that width can read it.
template <typename T>
std::unique_ptr<const IVertexAttributeAccessor<T>> meshValues(const Mesh& mesh, PredefinedAttribute kind) {
    // Null covers a missing attribute, one that yields no accessor and one with no values. Callers
    // then keep the vector absolute, and encoding and decoding must agree on that.
    const Attribute* attribute = mesh.layout.getAttribute(kind);
    if (!attribute)
        return nullptr;
    auto accessor = mesh.createVertexAttributeAccessor<T>(*attribute);
    return accessor && accessor->size() > 0 ? std::move(accessor) : nullptr;
}

// A keyframe may cover fewer vertices than the mesh but not more.
void refuseMoreVerticesThanTheMesh(const Mesh& mesh, std::size_t vectors) {
    if (vectors > mesh.getTotalVertexCount())
        throw Exception("Mesh vertex cache keyframe holds " + std::to_string(vectors) + " vertices, its mesh " +
                        std::to_string(mesh.getTotalVertexCount()));
}

// Turns one stored keyframe into differences held as 32-bit floats. The vertex count comes from
// the byte length, so leftover bytes short of a whole vector are ignored, and a null block gives
// an empty result. Since counts and base values come from the mesh, its layout and vertices must
// be in place first.
std::vector<uint8_t> decodeKeyframe(const Mesh& mesh, Coding coding, const Serialization::ByteView& stored) {
    std::vector<uint8_t> data;
    const uint8_t* bytes = stored.data;
    switch (coding) {
        case Coding::Position: {
            // Three half floats take 6 bytes and grow to 12, so 600 stored bytes become 100
            // vertices and 1200 bytes. Positions are stored as differences already, so no mesh
            // value is subtracted.
            const std::size_t n = bytes ? stored.length / 6 : 0;
            refuseMoreVerticesThanTheMesh(mesh, n);
            data.reserve(n * 12);
            for (std::size_t i = 0; i < n * 3; ++i)
                append(data, HalfFloat::ieeeToFloat(loadAt<uint16_t>(bytes, i)));
            break;
        }
        case Coding::Normal: {
            const std::size_t n = bytes ? stored.length / 4 : 0;
            refuseMoreVerticesThanTheMesh(mesh, n);
            auto own = meshValues<glm::vec3>(mesh, PredefinedAttribute::Normal);
            data.reserve(n * 12);
            // The code holds the absolute normal, so the mesh's own normal is taken off to reach
            // the in-memory form.
            for (std::size_t i = 0; i < n; ++i) {
                glm::vec3 v = decodeUnit(loadAt<uint32_t>(bytes, i));
                if (own && i < own->size())
                    v -= own->get(i);
                append(data, v);
            }
            break;
        }
        case Coding::Tangent: {
            const std::size_t n = bytes ? stored.length / 4 : 0;
            refuseMoreVerticesThanTheMesh(mesh, n);
            auto own = meshValues<glm::vec4>(mesh, PredefinedAttribute::Tangent);
            data.reserve(n * 16);
            for (std::size_t i = 0; i < n; ++i) {
                const uint32_t code = loadAt<uint32_t>(bytes, i);
                const glm::vec3 v = decodeUnit(code);
                // With a mesh tangent to build on, the difference in w is zero and the sign bit
                // goes unused. Without one the vector stays absolute and w becomes 1 or -1 from
                // that bit.
                if (own && i < own->size())
                    append(data, glm::vec4(v - glm::vec3(own->get(i)), 0.0f));
                else
                    append(data, glm::vec4(v, (code & W_NON_NEGATIVE) ? 1.0f : -1.0f));
            }
            break;
        }
        case Coding::None: break;
    }
    return data;
}

// The inverse of decodeKeyframe, with loss of precision. Normals and tangents get the mesh's own
// value added back before packing, so the mesh must still hold the values the differences were
// taken from. Coding::None yields no bytes.
std::vector<uint8_t> encodeKeyframe(const Mesh& mesh, Coding coding, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> stored;
    switch (coding) {
        case Coding::Position: {
            const std::size_t n = data.size() / 12;
            for (std::size_t i = 0; i < n * 3; ++i)
                append(stored, HalfFloat::floatToIeee(loadAt<float>(data.data(), i)));
            break;
        }
        case Coding::Normal: {
            auto own = meshValues<glm::vec3>(mesh, PredefinedAttribute::Normal);
            const std::size_t n = data.size() / 12;
            for (std::size_t i = 0; i < n; ++i) {
                // The difference alone is not a unit vector; only the sum with the mesh's normal
                // can be packed by encodeUnit.
                glm::vec3 v = loadAt<glm::vec3>(data.data(), i);
                if (own && i < own->size())
                    v += own->get(i);
                append(stored, encodeUnit(v));
            }
            break;
        }
        case Coding::Tangent: {
            auto own = meshValues<glm::vec4>(mesh, PredefinedAttribute::Tangent);
            const std::size_t n = data.size() / 16;
            for (std::size_t i = 0; i < n; ++i) {
                const glm::vec4 delta = loadAt<glm::vec4>(data.data(), i);
                glm::vec3 v(delta);
                if (own && i < own->size())
                    v += glm::vec3(own->get(i));
                // encodeUnit leaves bit 31 clear, which makes room for the sign of w. A zero
                // difference in w sets the bit.
                append(stored, encodeUnit(v) | (delta.w >= 0.0f ? W_NON_NEGATIVE : 0u));
            }
            break;
        }
        case Coding::None: break;
    }
    return stored;
}

// Subtracts the mesh's own value from the first `components` of every vector.
template <typename T>
void subtractOwnValues(const Mesh& mesh, const Attribute& attribute, std::vector<uint8_t>& data) {
    auto own = mesh.createVertexAttributeAccessor<T>(attribute);
    constexpr std::size_t SIZE = sizeof(T);
    const std::size_t n = data.size() / SIZE;
    // Checked before the early return, so an oversized keyframe is refused even when the mesh has
    // no values to subtract.
    refuseMoreVerticesThanTheMesh(mesh, n);
    if (!own || own->size() == 0)
        return;  // nothing the mesh can tell about this attribute
    for (std::size_t i = 0; i < n && i < own->size(); ++i) {
        T v = loadAt<T>(data.data(), i);
        const T base = own->get(i);
        // The loop stops at three components, so the w of a four-component vector keeps its stored
        // value. A y of 2.5 over a mesh y of 2.0 becomes 0.5.
        for (int k = 0; k < 3; ++k)
            v[k] -= base[k];
        std::memcpy(data.data() + i * SIZE, &v, SIZE);
    }
}

}  // namespace

// The tween maps a time to a keyframe's position in the list, not to its data. It must be rebuilt
// after keyframes are added, removed or retimed, because keyframeAt builds it only when there is
// none.
void VertexCacheChannel::rebuildTween() {
    std::vector<Tweens::TimeValue<int32_t>> keys;
    keys.reserve(keyframes.size());
    for (std::size_t i = 0; i < keyframes.size(); ++i)
        keys.push_back({keyframes[i].time, static_cast<int32_t>(i)});
    auto made = std::make_shared<KeyframeTween>();
    made->setTimeValues(keys);
    tween = std::move(made);
}

int32_t VertexCacheChannel::keyframeAt(float time) {
    // No keyframes gives -1, which callers must check before indexing; a single keyframe gives 0
    // at any time.
    if (keyframes.size() < 2)
        return static_cast<int32_t>(keyframes.size()) - 1;
    if (!tween)
        rebuildTween();
    // Negative times are looked up as 0, and the result is clamped so that it always names an
    // existing keyframe.
    const int32_t index = tween->getValueForTime(std::max(time, 0.0f));
    return std::clamp(index, 0, static_cast<int32_t>(keyframes.size()) - 1);
}

// Needs vertexCacheVersion, the layout and the vertices to be set already, since they decide how
// the bytes are decoded. Data from older versions is taken over raw and stays absolute until
// checkAndConvertVertexCacheToVersion2 runs.
void Mesh::readVertexCacheChannel(Serialization::IDeserializationContext* context, VertexCacheChannel& channel) {
    channel.startTime = context->readFloat(Keys::START_TIME);
    channel.endTime = context->readFloat(Keys::END_TIME);
    channel.stride = context->readInt32(Keys::STRIDE);
    channel.attributeSemantic = PooledString(context->readString(Keys::ATTRIBUTE_SEMANTIC));
    channel.keyframes.clear();
    const bool deltas = vertexCacheVersion >= deltaVertexCacheVersion;
    const Coding coding = deltas ? codingOf(*this, channel) : Coding::None;
    if (context->hasValue(Keys::KEYFRAMES)) {
        context->begin(Keys::KEYFRAMES);
        // A negative count is treated as an empty list.
        const int32_t count = std::max(context->getCount(), 0);
        channel.keyframes.resize(static_cast<std::size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            context->begin(i);
            VertexCacheKeyframe& keyframe = channel.keyframes[static_cast<std::size_t>(i)];
            keyframe.time = context->readFloat(Keys::TIME);
            if (!deltas) {
                // Older data may lack the block, which leaves the keyframe empty; for a coded
                // channel below, a missing block is an error.
                if (auto raw = context->readBytes(Keys::ATTRIBUTES); raw && raw->data)
                    keyframe.data.assign(raw->data, raw->data + raw->length);
            } else if (coding != Coding::None) {
                auto stored = context->readBytes(Keys::ATTRIBUTES);
                if (!stored)
                    throw Exception("Header '" + std::string(Keys::ATTRIBUTES.name()) +
                                    "' is not found during deserialization");
                keyframe.data = decodeKeyframe(*this, coding, *stored);
            }
            context->end();
        }
        context->end();
    }
    // Runs even when no keyframes were stored, so a reused channel does not keep the tween of its
    // former contents.
    channel.rebuildTween();
}

// Always writes the coded form, so the keyframes must hold differences: a mesh read in an older
// version has to be converted first.
void Mesh::writeVertexCacheChannel(Serialization::ISerializationContext* context,
                                   const VertexCacheChannel& channel) const {
    context->writeFloat(Keys::START_TIME, channel.startTime);
    context->writeFloat(Keys::END_TIME, channel.endTime);
    context->writeInt32(Keys::STRIDE, channel.stride);
    context->writeString(Keys::ATTRIBUTE_SEMANTIC, channel.attributeSemantic.str());
    const Coding coding = codingOf(*this, channel);
    context->begin(Keys::KEYFRAMES);
    for (const VertexCacheKeyframe& keyframe : channel.keyframes) {
        context->begin();
        context->writeFloat(Keys::TIME, keyframe.time);
        // An uncoded channel writes only its keyframe times, matching the reader, which asks for
        // no bytes in that case.
        if (coding != Coding::None) {
            const std::vector<uint8_t> stored = encodeKeyframe(*this, coding, keyframe.data);
            context->writeBytes(Keys::ATTRIBUTES, stored.data(), static_cast<uint32_t>(stored.size()));
        }
        context->end();
    }
    context->end();
}

// Turns absolute keyframes into differences in place. The version guard makes a second call do
// nothing; without it the mesh's values would be subtracted twice.
void Mesh::checkAndConvertVertexCacheToVersion2() {
    if (vertexCacheVersion >= deltaVertexCacheVersion)
        return;
    for (VertexCacheChannel& channel : vertexCacheChannels) {
        // The stride counts floats per vertex and selects the vector type below; only three and
        // four are handled.
        if (channel.stride != 3 && channel.stride != 4)
            throw Exception(
                "[Diorel][Mesh convert vertex cache data to version 2] Unsupported vertex cache channel attribute "
                "format");
        const Attribute* attribute = layout.getAttribute(channel.attributeSemantic);
        for (VertexCacheKeyframe& keyframe : channel.keyframes) {
            if (!attribute) {
                // With no attribute to subtract, the values stay as they are, but the count is
                // still checked: 1200 bytes at stride 3 are 100 vertices.
                refuseMoreVerticesThanTheMesh(*this, keyframe.data.size() / (std::size_t(channel.stride) * 4));
                continue;
            }
            if (channel.stride == 3)
                subtractOwnValues<glm::vec3>(*this, *attribute, keyframe.data);
            else
                subtractOwnValues<glm::vec4>(*this, *attribute, keyframe.data);
        }
    }
    // Set after all channels are done, because the subtraction relies on the old version number to
    // know the data is still absolute.
    vertexCacheVersion = currentVertexCacheVersion;
}

}  // namespace BV::Diorel::Primitives
