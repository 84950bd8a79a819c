#pragma once
// How one vertex is packed in a mesh's interleaved vertex buffer: an ordered list of
// named attributes of one to four components, each starting on a 4-byte boundary right
// after the previous one. Attributes are found by name (interned, compared by pool
// identity) or by one of nine predefined kinds.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Src/Common/PooledString.h"

namespace BV::Diorel::Serialization {
class IDeserializationContext;
class ISerializationContext;
}  // namespace BV::Diorel::Serialization

namespace BV::Diorel::Primitives {

enum class AttributeType : int32_t {
    Byte = 1,
    UnsignedByte = 2,
    Short = 3,
    UnsignedShort = 4,
    Float = 5,
    HalfFloat = 6
};

enum class PredefinedAttribute : uint32_t {
    Position = 0,
    Normal = 1,
    Tangent = 2,
    Color = 3,
    Texture0 = 4,
    Texture1 = 5,
    Texture2 = 6,
    Texture3 = 7,
    BoneData = 8,
};
inline constexpr std::size_t PREDEFINED_ATTRIBUTE_COUNT = 9;
inline constexpr uint32_t NO_ATTRIBUTE = 0xFFFFFFFF;

struct Attribute {
    Attribute() = default;
    Attribute(PooledString semantic, AttributeType type, uint32_t componentCount, bool normalized)
        : semantic(std::move(semantic)), type(type), componentCount(componentCount), normalized(normalized) {}

    // Bytes that hold data; an invalid type gives 0.
    uint32_t calculateDataSize() const;
    // The data size rounded up to 4: what the attribute occupies in a vertex.
    uint32_t calculateSize() const { return (calculateDataSize() + 3u) & ~3u; }
    uint32_t calculatePadding() const { return calculateSize() - calculateDataSize(); }
    // Same name and every field equal (compared field by field: packed keys would overlap).
    bool operator==(const Attribute& other) const;
    std::size_t hash() const;

    void read(Serialization::IDeserializationContext* context);
    void write(Serialization::ISerializationContext* context) const;

    PooledString semantic;
    uint32_t index = 0;
    AttributeType type = AttributeType::Float;
    uint32_t componentCount = 0;
    bool normalized = false;
    uint32_t offset = 0;
};

const Attribute& defaultPositionAttribute();
const Attribute& defaultPosition2DAttribute();
const Attribute& defaultNormalAttribute();
const Attribute& defaultTangentAttribute();
const Attribute& defaultColorAttribute();
const Attribute& unorm8ColorAttribute();
const Attribute& defaultBoneDataAttribute();
const Attribute& defaultTexture0Attribute();
const Attribute& defaultTexture1Attribute();
const Attribute& defaultTexture2Attribute();
const Attribute& defaultTexture3Attribute();
const PooledString& defaultPositionSemantic();
const PooledString& defaultNormalSemantic();
const PooledString& defaultTangentSemantic();
const PooledString& defaultColorSemantic();
const PooledString& defaultBoneDataSemantic();
const PooledString& defaultTexture0Semantic();
const PooledString& defaultTexture1Semantic();
const PooledString& defaultTexture2Semantic();
const PooledString& defaultTexture3Semantic();

// A float vector of n components (any count when n is 0).
bool isAttributeFloatVector(const Attribute* attribute, uint32_t n);
// Readable as floats: float, half float, or a normalised integer type.
bool isAttributeFloatConvertibleVector(const Attribute* attribute, uint32_t n);

class VertexLayout {
public:
    VertexLayout() { kinds_.fill(NO_ATTRIBUTE); }
    VertexLayout(std::initializer_list<Attribute> attributes);

    void clear();
    void reserveAttributeCount(std::size_t count) { attributes_.reserve(count); }
    // Appends after the last attribute; a given index and offset are ignored. Invalid or
    // repeated names are logged and appended all the same.
    void addAttribute(const Attribute& attribute);
    void addAttribute(Attribute&& attribute);
    void addAttribute(PooledString semantic, AttributeType type, uint32_t componentCount, bool normalized) {
        addAttribute(Attribute(std::move(semantic), type, componentCount, normalized));
    }
    // The attribute must be this layout's own (its index names its position).
    void removeAttribute(const Attribute& attribute);
    bool removeAttribute(PredefinedAttribute kind);
    bool removeAttribute(const PooledString& semantic);

    std::size_t getAttributeCount() const { return attributes_.size(); }
    // Throws std::out_of_range past the end.
    const Attribute& getAttribute(std::size_t position) const { return attributes_.at(position); }
    const Attribute* getAttribute(PredefinedAttribute kind) const;
    const Attribute* getAttribute(const PooledString& semantic) const;
    uint32_t getAttributeIndex(PredefinedAttribute kind) const { return kinds_[static_cast<std::size_t>(kind)]; }
    bool containsAttribute(PredefinedAttribute kind) const { return getAttribute(kind) != nullptr; }
    bool containsAttribute(const PooledString& semantic) const { return getAttribute(semantic) != nullptr; }
    bool containsAttribute(const Attribute& attribute) const;
    const std::vector<Attribute>& attributes() const { return attributes_; }

    uint32_t calculateVertexSize();
    uint32_t getVertexSize() const { return vertexSize_; }
    // Throws "unknown AttributeType" outside 1 to 6.
    static uint32_t getAttributeTypeSize(AttributeType type);

    // The layout's part of the mesh format; reading refuses attributes that are not packed
    // one after another, and indices outside the list.
    void read(Serialization::IDeserializationContext* context);
    void write(Serialization::ISerializationContext* context) const;

    bool operator==(const VertexLayout& other) const { return attributes_ == other.attributes_; }
    std::size_t hash() const;

private:
    uint32_t sumOfSizes() const;
    void setKindOf(const Attribute& attribute);

    std::vector<Attribute> attributes_;
    std::array<uint32_t, PREDEFINED_ATTRIBUTE_COUNT> kinds_;
    uint32_t vertexSize_ = 0;
};

}  // namespace BV::Diorel::Primitives

template <>
struct std::hash<BV::Diorel::Primitives::Attribute> {
    std::size_t operator()(const BV::Diorel::Primitives::Attribute& a) const { return a.hash(); }
};
template <>
struct std::hash<BV::Diorel::Primitives::VertexLayout> {
    std::size_t operator()(const BV::Diorel::Primitives::VertexLayout& l) const { return l.hash(); }
};
