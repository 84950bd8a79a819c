/*
 * Keeps the ordered list of attributes that make up one vertex, packed one behind the other, with
 * the vertex size as the sum of their sizes. Adding and removing renumber the attributes and
 * recompute their offsets, so an attribute's index always has to equal its place in the list. A
 * side table, kinds_, maps each predefined semantic to that index for lookup without a search, and
 * every change to the indices must be carried into it. Reading stored data fills the same
 * structures but checks slots and offsets instead of assigning them.
 */
#include "Src/Diorel/Primitives/VertexLayout.h"

#include <sstream>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
namespace Keys {
// The read and write methods share these names; a changed string would no longer match data
// already written.
constexpr Serialization::Key SEMANTIC("semantic");
constexpr Serialization::Key INDEX("index");
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key COMPONENT_COUNT("componentCount");
constexpr Serialization::Key NORMALIZED("normalized");
constexpr Serialization::Key OFFSET("offset");
constexpr Serialization::Key VERTEX_SIZE("vertexSize");
constexpr Serialization::Key ATTRIBUTES("attributes");
}  // namespace Keys

// Gives 0 for a type outside the switch, so that sizes can be computed and reported for odd data
// without throwing. getAttributeTypeSize turns that 0 into an exception.
uint32_t typeSizeOrZero(AttributeType type) {
    switch (type) {
        case AttributeType::Byte:
        case AttributeType::UnsignedByte: return 1;
        case AttributeType::Short:
        case AttributeType::UnsignedShort:
        case AttributeType::HalfFloat: return 2;
        case AttributeType::Float: return 4;
    }
    return 0;
}

// The seed is shifted and mixed in unevenly, so the result depends on the order in which values
// are combined.
uint64_t combine(uint64_t seed, uint64_t value) { return seed ^ (value + 0x9E3779B9ULL + (seed << 6) + (seed >> 2)); }

// The kind of a predefined name, or none.
const PooledString* const* kindNames() {
    // A name's place in this array is its kind, and getAttribute(PredefinedAttribute) uses the
    // enumerator as the same index into kinds_. The order here must therefore follow the
    // enumeration. The pointers stay valid because they refer to function-local statics.
    static const PooledString* names[PREDEFINED_ATTRIBUTE_COUNT] = {
        &defaultPositionSemantic(), &defaultNormalSemantic(),   &defaultTangentSemantic(),
        &defaultColorSemantic(),    &defaultTexture0Semantic(), &defaultTexture1Semantic(),
        &defaultTexture2Semantic(), &defaultTexture3Semantic(), &defaultBoneDataSemantic()};
    return names;
}
// Compares names only, so a color attribute has the same kind whether it is stored as Float or
// UnsignedByte. A custom name gives -1 and is found by semantic alone.
int kindOf(const PooledString& name) {
    const PooledString* const* names = kindNames();
    for (std::size_t kind = 0; kind < PREDEFINED_ATTRIBUTE_COUNT; ++kind)
        if (*names[kind] == name)
            return static_cast<int>(kind);
    return -1;
}

// Each function builds its attribute on first use, which avoids depending on initialisation order
// between source files. A layout works on a copy, and that copy gets its index and offset when it
// is added.
#define BV_DEFAULT_ATTRIBUTE(function, name, type, count, normalized)                  \
    const Attribute& function() {                                                      \
        static const Attribute attribute(PooledString(name), type, count, normalized); \
        return attribute;                                                              \
    }
}  // namespace

// The two position attributes share one semantic, and so do the two color ones. Since a semantic
// may occur once per layout, a layout takes one of each pair.
BV_DEFAULT_ATTRIBUTE(defaultPositionAttribute, "position", AttributeType::Float, 3, false)
BV_DEFAULT_ATTRIBUTE(defaultPosition2DAttribute, "position", AttributeType::Float, 2, false)
BV_DEFAULT_ATTRIBUTE(defaultNormalAttribute, "normal", AttributeType::Float, 3, false)
BV_DEFAULT_ATTRIBUTE(defaultTangentAttribute, "tangent", AttributeType::Float, 4, false)
BV_DEFAULT_ATTRIBUTE(defaultColorAttribute, "color", AttributeType::Float, 4, false)
BV_DEFAULT_ATTRIBUTE(unorm8ColorAttribute, "color", AttributeType::UnsignedByte, 4, true)
BV_DEFAULT_ATTRIBUTE(defaultBoneDataAttribute, "boneData", AttributeType::Float, 4, false)
BV_DEFAULT_ATTRIBUTE(defaultTexture0Attribute, "texture0", AttributeType::Float, 2, false)
BV_DEFAULT_ATTRIBUTE(defaultTexture1Attribute, "texture1", AttributeType::Float, 2, false)
BV_DEFAULT_ATTRIBUTE(defaultTexture2Attribute, "texture2", AttributeType::Float, 2, false)
BV_DEFAULT_ATTRIBUTE(defaultTexture3Attribute, "texture3", AttributeType::Float, 2, false)
#undef BV_DEFAULT_ATTRIBUTE

const PooledString& defaultPositionSemantic() { return defaultPositionAttribute().semantic; }
// Taking the name from the default attribute keeps its spelling in one place and returns a
// reference that lasts as long as that static.
const PooledString& defaultNormalSemantic() { return defaultNormalAttribute().semantic; }
const PooledString& defaultTangentSemantic() { return defaultTangentAttribute().semantic; }
const PooledString& defaultColorSemantic() { return defaultColorAttribute().semantic; }
const PooledString& defaultBoneDataSemantic() { return defaultBoneDataAttribute().semantic; }
const PooledString& defaultTexture0Semantic() { return defaultTexture0Attribute().semantic; }
const PooledString& defaultTexture1Semantic() { return defaultTexture1Attribute().semantic; }
const PooledString& defaultTexture2Semantic() { return defaultTexture2Attribute().semantic; }
const PooledString& defaultTexture3Semantic() { return defaultTexture3Attribute().semantic; }

// An n of 0 accepts any component count except 0; a null attribute is simply not a match, so
// lookup results can be passed straight in.
bool isAttributeFloatVector(const Attribute* a, uint32_t n) {
    return a && a->type == AttributeType::Float && a->componentCount != 0 && (n == 0 || n == a->componentCount);
}

// Wider than the test above: types numbered 1 to 4 pass when they are normalised, and 5 and 6 pass
// regardless of the flag.
bool isAttributeFloatConvertibleVector(const Attribute* a, uint32_t n) {
    if (!a)
        return false;
    const auto type = static_cast<int32_t>(a->type);
    if (type == 0 || type == 7)
        return false;
    if (type >= 1 && type <= 4 && !a->normalized)
        return false;
    return a->componentCount != 0 && (n == 0 || n == a->componentCount);
}

// ----- Attribute

uint32_t Attribute::calculateDataSize() const { return typeSizeOrZero(type) * componentCount; }

// Index and offset take part, so the same semantic and format at another place in a vertex is not
// equal.
bool Attribute::operator==(const Attribute& other) const {
    return semantic == other.semantic && type == other.type && componentCount == other.componentCount &&
           normalized == other.normalized && index == other.index && offset == other.offset;
}

// Covers the same six fields as operator==, which keeps equal attributes at equal hashes. A field
// added to one belongs in the other.
std::size_t Attribute::hash() const {
    uint64_t h = semantic.hash();
    for (uint64_t field :
         {uint64_t(uint32_t(type)), uint64_t(componentCount), uint64_t(normalized), uint64_t(index), uint64_t(offset)})
        h = combine(h, field);
    return static_cast<std::size_t>(h);
}

// Takes the fields as they are stored. VertexLayout::read tests the index, size and offset
// afterwards, because those can only be judged against the whole list.
void Attribute::read(Serialization::IDeserializationContext* context) {
    semantic = PooledString(context->readString(Keys::SEMANTIC));
    index = context->readUInt32(Keys::INDEX);
    type = static_cast<AttributeType>(context->readInt32(Keys::TYPE));
    componentCount = context->readUInt32(Keys::COMPONENT_COUNT);
    normalized = context->readBool(Keys::NORMALIZED);
    offset = context->readUInt32(Keys::OFFSET);
}

void Attribute::write(Serialization::ISerializationContext* context) const {
    context->writeString(Keys::SEMANTIC, semantic.str());
    context->writeUInt32(Keys::INDEX, index);
    // The type is stored as its number, so the enumerators' values are part of the stored format
    // and must not be reordered.
    context->writeInt32(Keys::TYPE, static_cast<int32_t>(type));
    context->writeUInt32(Keys::COMPONENT_COUNT, componentCount);
    context->writeBool(Keys::NORMALIZED, normalized);
    context->writeUInt32(Keys::OFFSET, offset);
}

// ----- VertexLayout

VertexLayout::VertexLayout(std::initializer_list<Attribute> attributes) : VertexLayout() {
    // The order of the list decides the layout: any index or offset the given attributes carry is
    // overwritten as they are added.
    attributes_.reserve(attributes.size());
    for (const Attribute& attribute : attributes)
        addAttribute(attribute);
}

// The table has to be reset with the list; an old entry could otherwise point at an unrelated
// attribute added later.
void VertexLayout::clear() {
    attributes_.clear();
    kinds_.fill(NO_ATTRIBUTE);
    vertexSize_ = 0;
}

uint32_t VertexLayout::sumOfSizes() const {
    uint32_t sum = 0;
    for (const Attribute& attribute : attributes_)
        sum += attribute.calculateSize();
    return sum;
}

// Copies the attribute's index, so it must be called after the index has its final value.
void VertexLayout::setKindOf(const Attribute& attribute) {
    if (int kind = kindOf(attribute.semantic); kind >= 0)
        kinds_[static_cast<std::size_t>(kind)] = attribute.index;
}

// Works on a copy, so the caller's attribute keeps its own index and offset.
void VertexLayout::addAttribute(const Attribute& attribute) { addAttribute(Attribute(attribute)); }

void VertexLayout::addAttribute(Attribute&& attribute) {
    const auto type = static_cast<int32_t>(attribute.type);
    mAssert(attribute.componentCount >= 1 && attribute.componentCount <= 4 && type >= 1 && type <= 6 &&
                !attribute.semantic.str().empty(),
            "Invalid attribute.");
    // Lookup by name returns the first match and kinds_ has one entry per kind, so a second
    // attribute of the same name could not be told apart.
    mAssert(getAttribute(attribute.semantic) == nullptr, "Semantic is already used.");
    attributes_.push_back(std::move(attribute));
    Attribute& added = attributes_.back();
    added.index = static_cast<uint32_t>(attributes_.size() - 1);
    vertexSize_ = sumOfSizes();
    // The new total minus the attribute's own size is where it starts. Adding a 12-byte normal
    // behind a 12-byte position gives a total of 24 and an offset of 12.
    added.offset = vertexSize_ - added.calculateSize();
    setKindOf(added);
}

// Identifies the attribute by its index alone, so it should come from this layout. Index and size
// are copied first because the reference may point into the vector that is changed below; the two
// overloads that look the attribute up pass exactly such a reference.
void VertexLayout::removeAttribute(const Attribute& attribute) {
    const uint32_t removed = attribute.index;
    if (removed >= attributes_.size())
        throw std::out_of_range("attribute is not in this layout");
    const uint32_t size = attributes_[removed].calculateSize();
    // This must run before the shift below. The next attribute's entry takes over the removed
    // index there, and clearing afterwards would wipe that one as well. Semantics are unique, so
    // one entry at most matches.
    for (uint32_t& entry : kinds_)
        if (entry == removed) {
            entry = NO_ATTRIBUTE;
            break;
        }
    for (std::size_t i = removed + 1; i < attributes_.size(); ++i) {
        Attribute& later = attributes_[i];
        // Going upwards keeps an entry from moving twice, since its new value is below every index
        // still to come. Removing index 1 of three 12, 12 and 8 byte attributes turns the last
        // one's index from 2 to 1 and its offset from 24 to 12.
        for (uint32_t& entry : kinds_)
            if (entry == later.index)
                entry = later.index - 1;
        later.offset -= size;
        later.index -= 1;
    }
    attributes_.erase(attributes_.begin() + removed);
    vertexSize_ = sumOfSizes();
}

bool VertexLayout::removeAttribute(PredefinedAttribute kind) {
    const Attribute* attribute = getAttribute(kind);
    if (!attribute)
        return false;
    removeAttribute(*attribute);
    return true;
}

bool VertexLayout::removeAttribute(const PooledString& semantic) {
    const Attribute* attribute = getAttribute(semantic);
    if (!attribute)
        return false;
    removeAttribute(*attribute);
    return true;
}

// The bounds test turns an entry without an attribute into null. The pointer refers into the
// vector and does not survive adding or removing attributes.
const Attribute* VertexLayout::getAttribute(PredefinedAttribute kind) const {
    const uint32_t index = kinds_[static_cast<std::size_t>(kind)];
    return index < attributes_.size() ? &attributes_[index] : nullptr;
}

const Attribute* VertexLayout::getAttribute(const PooledString& semantic) const {
    for (const Attribute& attribute : attributes_)
        if (attribute.semantic == semantic)
            return &attribute;
    return nullptr;
}

// An index past the end throws std::out_of_range instead of giving false. The address test spares
// the field comparison for a reference into this layout; a copy matches only if all its fields do.
bool VertexLayout::containsAttribute(const Attribute& attribute) const {
    const Attribute& own = attributes_.at(attribute.index);
    return &own == &attribute || own == attribute;
}

uint32_t VertexLayout::calculateVertexSize() {
    vertexSize_ = sumOfSizes();
    return vertexSize_;
}

uint32_t VertexLayout::getAttributeTypeSize(AttributeType type) {
    const uint32_t size = typeSizeOrZero(type);
    if (size == 0)
        throw Exception("unknown AttributeType");
    return size;
}

void VertexLayout::read(Serialization::IDeserializationContext* context) {
    clear();
    vertexSize_ = context->readUInt32(Keys::VERTEX_SIZE);
    context->begin(Keys::ATTRIBUTES);
    // A negative count is treated as an empty list.
    const auto count = static_cast<std::size_t>(std::max(context->getCount(), 0));
    // All slots exist before the first element is read, because elements may come in any order and
    // each goes to the slot it names.
    attributes_.resize(count);
    std::vector<bool> filled(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        context->begin(static_cast<int32_t>(i));
        Attribute attribute;
        attribute.read(context);
        // Each begin needs its end even when the data is refused, so the error paths below close
        // the list before they throw.
        context->end();
        // Each element names its own slot: one outside the list, or a slot named twice, is refused.
        if (attribute.index >= count || filled[attribute.index]) {
            context->end();
            throw Exception("Vertex layout attribute " + std::to_string(i) + " has an invalid index " +
                            std::to_string(attribute.index));
        }
        // A component count whose size does not fit 32 bits would wrap the offsets and the
        // stride, and every vertex access would reach past the data.
        if (uint64_t{typeSizeOrZero(attribute.type)} * attribute.componentCount > UINT32_MAX - 3u) {
            context->end();
            throw Exception("Vertex layout attribute " + std::to_string(i) + " has an invalid component count " +
                            std::to_string(attribute.componentCount));
        }
        filled[attribute.index] = true;
        attributes_[attribute.index] = std::move(attribute);
        setKindOf(attributes_[attribute.index]);
    }
    // Offsets can only be checked once every slot is filled, as each one depends on the sizes of
    // all attributes before it.
    uint32_t expected = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Attribute& attribute = attributes_[i];
        // The sum is tested in 64 bits before it is added, so expected itself cannot wrap.
        if (uint64_t{expected} + attribute.calculateSize() > UINT32_MAX) {
            context->end();
            throw Exception("Vertex layout is larger than a vertex can be");
        }
        // Attributes must lie back to back: behind a 12-byte attribute 0, attribute 1 has to start
        // at 12, and a stored 16 is refused. The message lists the whole layout, since the cause
        // may be the size of an earlier attribute.
        if (attribute.offset != expected) {
            std::ostringstream message;
            message << "Caught an invalid offset for attribute"
                    << "[" << i << "]: name = " << attribute.semantic.str() << ", actual offset = " << attribute.offset
                    << ", expected offset = " << expected << ". Full vertex layout:";
            for (std::size_t j = 0; j < count; ++j) {
                const Attribute& a = attributes_[j];
                message << " > #" << j << " " << a.semantic.str() << " " << static_cast<int32_t>(a.type) << "x"
                        << a.componentCount << (a.normalized ? "n" : "") << " offset=" << a.offset
                        << " fullsize=" << a.calculateSize() << " datasize=" << a.calculateDataSize()
                        << " padding=" << a.calculatePadding();
            }
            message << ". Stride = " << sumOfSizes() << ".";
            context->end();
            throw Exception(message.str());
        }
        expected += attribute.calculateSize();
    }
    // The stride follows the attributes, whatever was stored: nothing may lie past a vertex.
    vertexSize_ = expected;
    context->end();
}

// Writes the attributes in index order, each in an unnamed element, which matches the numbered
// begin calls in read.
void VertexLayout::write(Serialization::ISerializationContext* context) const {
    context->writeUInt32(Keys::VERTEX_SIZE, vertexSize_);
    context->begin(Keys::ATTRIBUTES);
    for (const Attribute& attribute : attributes_) {
        context->begin();
        attribute.write(context);
        context->end();
    }
    context->end();
}

// The order of the attributes counts. The vertex size is left out because it follows from them,
// and an empty layout hashes to 0.
std::size_t VertexLayout::hash() const {
    if (attributes_.empty())
        return 0;
    uint64_t h = attributes_[0].hash();
    for (std::size_t i = 1; i < attributes_.size(); ++i)
        h = combine(h, attributes_[i].hash());
    return static_cast<std::size_t>(h);
}

}  // namespace BV::Diorel::Primitives
