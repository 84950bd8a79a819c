// The attribute accessors and the two layout-editing operations of a mesh.

#include "Src/Diorel/Primitives/VertexAttributeAccessor.h"

#include "Src/Diorel/Primitives/ConcreteVertexAttributeAccessor.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include <glm/ext/vector_float1.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Primitives/HalfFloat.h"
#include "Src/Diorel/Primitives/Mesh.h"

namespace BV::Diorel::Primitives {

namespace {

// Reinterprets the byte pointer as the stored component vector and wraps it with the converter
// that turns it into floats. The count and the byte stride travel with it, so null data with a
// count of 0 gives a view that reaches no vertex. Bytes is a const pointer for a read-only
// accessor, and Stored must then be const too or the cast does not compile.
template <typename T, typename Stored, template <typename, typename> class Converter, typename Bytes>
std::unique_ptr<IVertexAttributeAccessor<T>> makeView(Bytes data, uint64_t count, uint64_t stride) {
    using View = VertexAttributeAccessor<T, Stored, Converter>;
    View view;
    view.data = reinterpret_cast<Stored*>(data);
    view.count = count;
    view.stride = stride;
    return std::make_unique<ConcreteVertexAttributeAccessor<T, Stored, Converter>>(view);
}

// The stored component vector of T's width; const for a read-only accessor.
template <typename T, typename Component, bool READ_ONLY>
using StoredOf =
    std::conditional_t<READ_ONLY, const glm::vec<T::length(), Component>, glm::vec<T::length(), Component>>;

// An accessor over any vertex bytes laid out with `vertexSize`; null for a type it cannot
// read, an empty view for another component count or an attribute outside the vertex.
template <typename T, bool READ_ONLY, typename Bytes>
std::unique_ptr<IVertexAttributeAccessor<T>> makeAccessor(Bytes bytes, std::size_t byteCount, uint32_t vertexSize,
                                                          const Attribute& attribute) {
    const auto type = static_cast<int32_t>(attribute.type);
    // This test has to come before getAttributeTypeSize, which throws for a type it does not know;
    // here such a type gives null instead.
    if (type < 1 || type > 6)
        return nullptr;
    // Floating types have no normalised form, so that combination counts as unreadable, just as
    // convertAttributePrecision refuses to create it.
    const bool isFloat = attribute.type == AttributeType::Float || attribute.type == AttributeType::HalfFloat;
    if (isFloat && attribute.normalized)
        return nullptr;
    const uint32_t typeSize = VertexLayout::getAttributeTypeSize(attribute.type);
    const uint32_t dataSize = attribute.calculateDataSize();
    Bytes data = nullptr;
    uint64_t count = 0, stride = 0;
    // Comparing sizes is how the component count is matched to T: a glm::vec3 over Float needs
    // exactly 12 bytes. At offset 12 in a 32-byte vertex it ends at 24 and fits. The sum is made
    // in 64 bits so that a large offset cannot wrap back below vertexSize. If any test fails,
    // data, count and stride keep their empty values.
    if (dataSize == T::length() * typeSize && vertexSize != 0 && uint64_t(attribute.offset) + dataSize <= vertexSize &&
        bytes) {
        data = bytes + attribute.offset;
        // Only whole vertices count: 100 bytes with a 32-byte vertex give 3, and the last 4 bytes
        // are out of reach.
        count = static_cast<uint32_t>(byteCount / vertexSize);
        stride = vertexSize;
    }
    const bool n = attribute.normalized;
    // The stored type and the normalised flag pick a converter here once, so the accessor carries
    // no such test per vertex. Half floats are stored as uint16_t because C++ has no built-in type
    // for them here; HalfFloatConverter gives the bits their meaning.
    switch (attribute.type) {
        case AttributeType::Byte:
            return n ? makeView<T, StoredOf<T, int8_t, READ_ONLY>, SnormConverter>(data, count, stride)
                     : makeView<T, StoredOf<T, int8_t, READ_ONLY>, DefaultConverter>(data, count, stride);
        case AttributeType::UnsignedByte:
            return n ? makeView<T, StoredOf<T, uint8_t, READ_ONLY>, UnormConverter>(data, count, stride)
                     : makeView<T, StoredOf<T, uint8_t, READ_ONLY>, DefaultConverter>(data, count, stride);
        case AttributeType::Short:
            return n ? makeView<T, StoredOf<T, int16_t, READ_ONLY>, SnormConverter>(data, count, stride)
                     : makeView<T, StoredOf<T, int16_t, READ_ONLY>, DefaultConverter>(data, count, stride);
        case AttributeType::UnsignedShort:
            return n ? makeView<T, StoredOf<T, uint16_t, READ_ONLY>, UnormConverter>(data, count, stride)
                     : makeView<T, StoredOf<T, uint16_t, READ_ONLY>, DefaultConverter>(data, count, stride);
        case AttributeType::Float:
            return makeView<T, StoredOf<T, float, READ_ONLY>, VertexAttributeConverter>(data, count, stride);
        case AttributeType::HalfFloat:
            return makeView<T, StoredOf<T, uint16_t, READ_ONLY>, HalfFloatConverter>(data, count, stride);
    }
    return nullptr;
}

// Reads every vertex through `read` and writes it through `write`, refusing values outside
// the new type's range (NaN passes).
template <typename T>
void convertValues(const IVertexAttributeAccessor<T>& read, IVertexAttributeAccessor<T>& write, float lo, float hi) {
    // An empty view on either side makes this 0, so nothing is written.
    const uint64_t count = std::min(read.size(), write.size());
    for (uint64_t v = 0; v < count; ++v) {
        const T value = read.get(v);
        // All components are tested before the vertex is written. A throw leaves earlier vertices
        // already written, which is harmless to the mesh because the target is a separate buffer
        // it has not taken over yet.
        for (int k = 0; k < T::length(); ++k)
            if (value[k] < lo || value[k] > hi)
                throw Exception("Mesh convert vertex attribute format: value is out of range.");
        write.set(v, value);
    }
}

// Converts one attribute for all vertices by going through floats. The mesh is const here, so the
// reader is the read-only accessor over its present bytes and layout, while the writer covers the
// new buffer with the new vertex size. The mesh must therefore still hold its old vertices and
// layout during the call.
template <typename T>
void convertAttribute(const Mesh& mesh, const Attribute& from, std::vector<uint8_t>& to, uint32_t toVertexSize,
                      const Attribute& converted, float lo, float hi) {
    auto read = mesh.createVertexAttributeAccessor<T>(from);
    auto write = makeAccessor<T, false>(to.data(), to.size(), toVertexSize, converted);
    if (read && write)
        convertValues<T>(*read, *write, lo, hi);
}

// The limits are in the units an accessor returns, not in stored units: a normalised UnsignedByte
// accepts 0 to 1, a plain one 0 to 255. For the floating types the limits are those of float, so
// only infinities are refused.
std::pair<float, float> rangeOf(AttributeType type, bool normalized) {
    switch (type) {
        case AttributeType::Byte: return normalized ? std::pair{-1.0f, 1.0f} : std::pair{-128.0f, 127.0f};
        case AttributeType::UnsignedByte: return normalized ? std::pair{0.0f, 1.0f} : std::pair{0.0f, 255.0f};
        case AttributeType::Short: return normalized ? std::pair{-1.0f, 1.0f} : std::pair{-32768.0f, 32767.0f};
        case AttributeType::UnsignedShort: return normalized ? std::pair{0.0f, 1.0f} : std::pair{0.0f, 65535.0f};
        default: return {-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    }
}

// Copies the bytes of every vertex around one attribute slot: those before it to the same
// place, those after it (from the next attribute on) to the next attribute's new offset.
void copyAround(const std::vector<uint8_t>& from, uint32_t fromSize, std::vector<uint8_t>& to, uint32_t toSize,
                uint32_t beforeBegin, uint32_t beforeEnd, uint32_t afterFrom, uint32_t afterTo) {
    // Without this a zero fromSize would divide by zero below; a zero toSize means there is no
    // target vertex to fill.
    if (fromSize == 0 || toSize == 0)
        return;
    const std::size_t count = from.size() / fromSize;
    // Both lengths are clamped to the target vertex so that no copy runs into the next one. Take
    // position Float x3, color Float x4 and texture0 Float x2 without padding: offsets 0, 12, 28,
    // size 36. Turning color into UnsignedByte x4 gives offsets 0, 12, 16 and size 24. Then before
    // is 12 and after is min(36 - 28, 24 - 16) = 8.
    const uint32_t before = beforeEnd > beforeBegin ? std::min(beforeEnd, toSize) - std::min(beforeBegin, toSize) : 0;
    const uint32_t after =
        afterFrom < fromSize && afterTo < toSize ? std::min(fromSize - afterFrom, toSize - afterTo) : 0;
    // The loop runs over the source's vertices, so the target must already hold count times toSize
    // bytes; both callers size it that way.
    for (std::size_t v = 0; v < count; ++v) {
        if (before)
            std::memcpy(to.data() + v * toSize + beforeBegin, from.data() + v * fromSize + beforeBegin, before);
        if (after)
            std::memcpy(to.data() + v * toSize + afterTo, from.data() + v * fromSize + afterFrom, after);
    }
}

}  // namespace

// The attribute is taken as given and not looked up in the layout; only its type, component count
// and place within the vertex are tested. The accessor keeps a raw pointer into vertices, so
// anything that reallocates or replaces them, including the two editing methods below, ends its
// use.
template <typename T>
std::unique_ptr<IVertexAttributeAccessor<T>> Mesh::createVertexAttributeAccessor(const Attribute& attribute) {
    return makeAccessor<T, false>(vertices.data(), vertices.size(), layout.getVertexSize(), attribute);
}

// The const overload fixes READ_ONLY, which makes the stored type const; this is the one
// convertAttribute reads through.
template <typename T>
std::unique_ptr<const IVertexAttributeAccessor<T>> Mesh::createVertexAttributeAccessor(
    const Attribute& attribute) const {
    return makeAccessor<T, true>(vertices.data(), vertices.size(), layout.getVertexSize(), attribute);
}

// The template bodies live in this .cpp, so other translation units can link only against the
// widths instantiated here. Another T would need its own pair of lines.
template std::unique_ptr<IVertexAttributeAccessor<glm::vec1>> Mesh::createVertexAttributeAccessor(const Attribute&);
template std::unique_ptr<IVertexAttributeAccessor<glm::vec2>> Mesh::createVertexAttributeAccessor(const Attribute&);
template std::unique_ptr<IVertexAttributeAccessor<glm::vec3>> Mesh::createVertexAttributeAccessor(const Attribute&);
template std::unique_ptr<IVertexAttributeAccessor<glm::vec4>> Mesh::createVertexAttributeAccessor(const Attribute&);
template std::unique_ptr<const IVertexAttributeAccessor<glm::vec1>> Mesh::createVertexAttributeAccessor(
    const Attribute&) const;
template std::unique_ptr<const IVertexAttributeAccessor<glm::vec2>> Mesh::createVertexAttributeAccessor(
    const Attribute&) const;
template std::unique_ptr<const IVertexAttributeAccessor<glm::vec3>> Mesh::createVertexAttributeAccessor(
    const Attribute&) const;
template std::unique_ptr<const IVertexAttributeAccessor<glm::vec4>> Mesh::createVertexAttributeAccessor(
    const Attribute&) const;

// Reads a single component as a float without allocating an accessor. It works out the byte
// position itself and, unlike an accessor, checks it against the buffer and throws
// std::out_of_range when the read would not fit.
float readAttributeComponent(const Mesh& mesh, const Attribute& attribute, std::size_t vertex, uint32_t component) {
    const std::size_t stride = mesh.layout.getVertexSize();
    // The max avoids a division by zero when the component count is 0. An unknown type gives a
    // size of 0, which the test below refuses.
    const uint32_t typeSize = attribute.calculateDataSize() / std::max(attribute.componentCount, 1u);
    // For example, component 1 of a Float attribute at offset 12 in vertex 2 with a 32-byte stride
    // lies at 64 + 12 + 4 = 80.
    const std::size_t at = vertex * stride + attribute.offset + std::size_t(component) * typeSize;
    if (component >= attribute.componentCount || typeSize == 0 || at + typeSize > mesh.vertices.size())
        throw std::out_of_range("vertex attribute read outside the vertex buffer");
    const uint8_t* p = mesh.vertices.data() + at;
    // The argument serves only to name the type to read. memcpy is used because the address need
    // not be aligned for that type.
    auto load = [p]<typename S>(S) {
        S c;
        std::memcpy(&c, p, sizeof c);
        return c;
    };
    using Byte1 = glm::vec<1, int8_t>;
    using UnsignedByte1 = glm::vec<1, uint8_t>;
    using Short1 = glm::vec<1, int16_t>;
    using UnsignedShort1 = glm::vec<1, uint16_t>;
    // Integer and half-float values go through the same converters as the accessors, on
    // one-component vectors, so both ways of reading share one conversion rule.
    const bool n = attribute.normalized;
    switch (attribute.type) {
        case AttributeType::Byte:
            return n ? SnormConverter<Byte1, glm::vec1>::toFloat(load(int8_t{}))
                     : DefaultConverter<Byte1, glm::vec1>::toFloat(load(int8_t{}));
        case AttributeType::UnsignedByte:
            return n ? UnormConverter<UnsignedByte1, glm::vec1>::toFloat(load(uint8_t{}))
                     : DefaultConverter<UnsignedByte1, glm::vec1>::toFloat(load(uint8_t{}));
        case AttributeType::Short:
            return n ? SnormConverter<Short1, glm::vec1>::toFloat(load(int16_t{}))
                     : DefaultConverter<Short1, glm::vec1>::toFloat(load(int16_t{}));
        case AttributeType::UnsignedShort:
            return n ? UnormConverter<UnsignedShort1, glm::vec1>::toFloat(load(uint16_t{}))
                     : DefaultConverter<UnsignedShort1, glm::vec1>::toFloat(load(uint16_t{}));
        case AttributeType::Float: return load(float{});
        case AttributeType::HalfFloat: return HalfFloatConverter<UnsignedShort1, glm::vec1>::toFloat(load(uint16_t{}));
    }
    throw std::out_of_range("unknown attribute type");
}

// Changes the stored type of one attribute and re-encodes its values. The new layout and the new
// bytes are built beside the old ones and taken over at the end, so an out-of-range value throws
// with the mesh still as it was.
void Mesh::convertAttributePrecision(const Attribute& attribute, AttributeType type, bool normalized) {
    // Returns quietly when there is nothing to convert. An attribute whose index lies past the
    // layout does not reach that return, because containsAttribute throws for it.
    if (!layout.containsAttribute(attribute) || static_cast<int32_t>(type) == 7 ||
        static_cast<int32_t>(attribute.type) == 0 || (type == attribute.type && normalized == attribute.normalized))
        return;
    if ((type == AttributeType::Float || type == AttributeType::HalfFloat) && normalized)
        throw Exception("Float vertex attribute cannot be normalized.");
    const uint32_t oldSize = VertexLayout::getAttributeTypeSize(attribute.type);
    const uint32_t newSize = VertexLayout::getAttributeTypeSize(type);
    // This is only a warning and the conversion goes on; a wider type cannot bring back precision
    // that was lost earlier.
    if (oldSize < newSize)
        BV_LOG_WARNING("Convert vertex attribute from low precision to high precision.");

    const Attribute from = attribute;  // the caller's reference may be into the layout replaced below
    VertexLayout converted;
    converted.reserveAttributeCount(layout.getAttributeCount());
    // addAttribute assigns index and offset anew, so adding the attributes in their old order
    // keeps the indices and moves the offsets behind the changed one to fit its new size.
    for (const Attribute& a : layout.attributes()) {
        if (a.index != from.index) {
            converted.addAttribute(a);
            continue;
        }
        Attribute changed = a;
        changed.type = type;
        changed.normalized = normalized;
        converted.addAttribute(changed);
    }
    // Only the normalised flag differs, so the bytes stay and just their meaning changes: a stored
    // UnsignedByte 255 reads as 255 before and as 1.0 once normalised. No range check is needed.
    if (type == from.type) {
        layout = converted;
        return;
    }

    const uint32_t oldVertexSize = layout.getVertexSize(), newVertexSize = converted.getVertexSize();
    const std::size_t count = oldVertexSize == 0 ? 0 : vertices.size() / oldVertexSize;
    // Zero filling gives padding bytes a defined value, since neither the copy nor the conversion
    // writes them.
    std::vector<uint8_t> rebuilt(count * newVertexSize, 0);
    if (layout.getAttributeCount() >= 2) {
        // For the last attribute both "after" positions equal the vertex sizes, which makes
        // copyAround copy nothing behind it. For the first one the "before" range is empty.
        const bool hasNext = from.index + 1 < layout.getAttributeCount();
        copyAround(vertices, oldVertexSize, rebuilt, newVertexSize, layout.getAttribute(0).offset, from.offset,
                   hasNext ? layout.getAttribute(from.index + 1).offset : oldVertexSize,
                   hasNext ? converted.getAttribute(from.index + 1).offset : newVertexSize);
    }
    const Attribute& target = converted.getAttribute(from.index);
    const auto [lo, hi] = rangeOf(type, normalized);
    // The vector width is a template argument, so the run-time component count has to be turned
    // into one of four instantiations.
    switch (from.componentCount) {
        case 1: convertAttribute<glm::vec1>(*this, from, rebuilt, newVertexSize, target, lo, hi); break;
        case 2: convertAttribute<glm::vec2>(*this, from, rebuilt, newVertexSize, target, lo, hi); break;
        case 3: convertAttribute<glm::vec3>(*this, from, rebuilt, newVertexSize, target, lo, hi); break;
        case 4: convertAttribute<glm::vec4>(*this, from, rebuilt, newVertexSize, target, lo, hi); break;
        default: fail("Shouldn't arrive here");
    }
    // Bytes and layout must change together, and only after the conversion has read the old ones.
    vertices = std::move(rebuilt);
    layout = std::move(converted);
}

// Drops one attribute and closes the gap in every vertex. Removing the only attribute leaves a
// vertex size of 0 and so an empty buffer.
void Mesh::removeAttribute(uint32_t position) {
    if (position >= layout.getAttributeCount())
        return;
    VertexLayout reduced;
    for (const Attribute& a : layout.attributes())
        if (a.index != position)
            reduced.addAttribute(a);
    const uint32_t oldVertexSize = layout.getVertexSize(), newVertexSize = reduced.getVertexSize();
    const std::size_t count = oldVertexSize == 0 ? 0 : vertices.size() / oldVertexSize;
    std::vector<uint8_t> rebuilt(count * newVertexSize, 0);
    if (layout.getAttributeCount() >= 2) {
        const bool hasNext = position + 1 < layout.getAttributeCount();
        // In the reduced layout the attribute behind the removed one has moved down to its
        // position. Removing index 1 from three attributes at offsets 0, 12, 24 with size 32
        // copies 8 bytes from old offset 24 to new offset 12 in a 20-byte vertex.
        copyAround(vertices, oldVertexSize, rebuilt, newVertexSize, layout.getAttribute(0).offset,
                   layout.getAttribute(position).offset,
                   hasNext ? layout.getAttribute(position + 1).offset : oldVertexSize,
                   hasNext ? reduced.getAttribute(position).offset : newVertexSize);
    }
    vertices = std::move(rebuilt);
    layout = std::move(reduced);
}

}  // namespace BV::Diorel::Primitives
