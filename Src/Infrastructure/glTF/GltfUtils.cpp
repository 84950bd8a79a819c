/*
 * Follows an accessor through its view to the buffer and returns the elements as a packed byte
 * vector that the caller owns; the model is only read. The dense path works out the span of bytes
 * it will touch from count, stride and element size, has it checked, then copies element by
 * element. The sparse path starts from zeros or from a dense copy of the base and overwrites the
 * elements its index list names. Pointers into a buffer are formed in viewBytes alone, so a caller
 * must pass it the full length it is going to read.
 */
#include "Src/Infrastructure/glTF/GltfUtils.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Src/Infrastructure/glTF/GltfImportRecords.h"

namespace BV::Infrastructure::glTF::Utils {

namespace {

[[noreturn]] void outOfBounds() { throw std::runtime_error("Accessor data out of bounds"); }

// Bytes in one packed element: a VEC3 of floats gives 4 * 3 = 12. A type without an entry in
// either table makes at() throw, so no copy starts with an unknown size.
std::size_t elementSize(const tinygltf::Accessor& accessor) {
    return DataMaps::COMPONENT_TYPE_SIZE.at(accessor.componentType) *
           DataMaps::TYPE_COMPONENTS_NUMBER.at(accessor.type);
}

// The bytes of view `viewIndex` from `offset` on, with its buffer checked to hold them.
const uint8_t* viewBytes(const tinygltf::Model& model, int viewIndex, std::size_t offset, std::size_t length) {
    if (!isIndexValid(viewIndex, model.bufferViews.size()))
        outOfBounds();
    const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(viewIndex)];
    if (!isIndexValid(view.buffer, model.buffers.size()))
        outOfBounds();
    const auto& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;
    const std::size_t start = view.byteOffset;
    // Each sum is written as a subtraction from a value already known to be the larger, so huge
    // offsets cannot wrap round and pass. With 24 bytes in view and buffer, offset 4 and length 24
    // fail because 24 > 24 - 4.
    if (start > data.size() || view.byteLength > data.size() - start || offset > view.byteLength ||
        length > view.byteLength - offset)
        outOfBounds();
    return data.data() + start + offset;
}

}  // namespace

bool isIndexValid(int index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

std::vector<uint8_t> getBufferData(const tinygltf::Model& model, const tinygltf::Accessor& accessor) {
    if (accessor.count == 0)
        throw std::runtime_error("Invalid accessor with count field =" + std::to_string(accessor.count));
    const std::size_t size = elementSize(accessor);
    // viewBytes repeats this check, but the view is needed before that to work out the stride.
    if (!isIndexValid(accessor.bufferView, model.bufferViews.size()))
        outOfBounds();
    const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    const int stride = accessor.ByteStride(view);
    // -1 marks a stride that is not a multiple of the component size; a stride below the
    // element would make elements overlap.
    if (stride < 0 || static_cast<std::size_t>(stride) < size)
        throw std::runtime_error("Invalid accessor byte stride");
    const std::size_t count = accessor.count;
    // Keeps the span below from wrapping to a small number that would pass the bounds check.
    if ((count - 1) > (SIZE_MAX - size) / static_cast<std::size_t>(stride))
        outOfBounds();
    // The last element counts with its own size, not a whole stride: two 12-byte elements at
    // stride 32 need 32 + 12 = 44 bytes, so a buffer may end without trailing padding.
    const std::size_t span = (count - 1) * static_cast<std::size_t>(stride) + size;
    const uint8_t* source = viewBytes(model, accessor.bufferView, accessor.byteOffset, span);
    std::vector<uint8_t> out(count * size);
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(out.data() + i * size, source + i * static_cast<std::size_t>(stride), size);
    return out;
}

std::vector<uint8_t> getSparseBufferData(const tinygltf::Model& model, const tinygltf::Accessor& accessor,
                                         const tinygltf::Accessor& baseAccessor, bool zeroBase) {
    if (accessor.count == 0 || baseAccessor.count == 0)
        throw std::runtime_error("Invalid accessor with count field =" + std::to_string(accessor.count));
    const std::size_t size = elementSize(accessor);
    const std::size_t indexSize = DataMaps::COMPONENT_TYPE_SIZE.at(accessor.sparse.indices.componentType);
    std::vector<uint8_t> out =
        zeroBase ? std::vector<uint8_t>(baseAccessor.count * size, 0) : getBufferData(model, baseAccessor);
    if (out.empty())
        throw std::runtime_error("Could not get data from baseAccessor");
    // Counted in elements of the sparse accessor's size, the unit in which the loop below writes.
    const std::size_t baseCount = out.size() / size;
    // A negative count would turn into a huge one in the cast that follows.
    if (accessor.sparse.count < 0)
        outOfBounds();
    const auto sparseCount = static_cast<std::size_t>(accessor.sparse.count);
    // Returns before the index and value views are looked up, so with no overrides they need not
    // exist.
    if (sparseCount == 0)
        return out;
    const uint8_t* indices =
        viewBytes(model, accessor.sparse.indices.bufferView,
                  static_cast<std::size_t>(accessor.sparse.indices.byteOffset), sparseCount * indexSize);
    const uint8_t* values = viewBytes(model, accessor.sparse.values.bufferView,
                                      static_cast<std::size_t>(accessor.sparse.values.byteOffset), sparseCount * size);
    for (std::size_t i = 0; i < sparseCount; ++i) {
        uint32_t index = 0;
        switch (accessor.sparse.indices.componentType) {
            case 5120:
            case 5121: index = indices[i]; break;
            case 5122:
            case 5123: {
                uint16_t v;
                // Copied rather than read through a cast pointer, because the bytes need not be
                // aligned for the wider type.
                std::memcpy(&v, indices + 2 * i, 2);
                index = v;
                break;
            }
            case 5124:
            case 5125: std::memcpy(&index, indices + 4 * i, 4); break;
            default: break;
        }
        // Must come before the write: base elements are numbered 0 to baseCount - 1, so index 2 on
        // a base of two is refused.
        if (index >= baseCount)
            outOfBounds();
        std::memcpy(out.data() + index * size, values + i * size, size);
    }
    return out;
}

}  // namespace BV::Infrastructure::glTF::Utils
