#pragma once
// The graph's one value type: a type code, dimensions (-1 = fixed only at run time) and
// shared 16-byte-aligned storage. Copies alias the same bytes; clone copies them.

#include <cstdint>
#include <memory>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/TypeCodes.h"
#include "Src/Common/Base/BlockRecycler.h"

namespace BV::IO {
class BinaryStream;
}

namespace BV {

// A dimension fixed only when the graph runs.
inline constexpr int dynamic_size = -1;

}  // namespace BV

namespace BV::CG {

// A dimension list. Tensors are made every run, so their short lists take recycled blocks.
using Dimensions = std::vector<int, SmallArrayAllocator<int>>;

class AnyTensor {
public:
    explicit AnyTensor(std::uint32_t typeCode = TypeCodes::UNKNOWN) : typeCode_(typeCode) {}
    AnyTensor(Dimensions dimensions, std::uint32_t typeCode)
        : typeCode_(typeCode), dimensions_(std::move(dimensions)) {}
    // From a list kept with another allocator (copied).
    template <class Allocator>
    AnyTensor(std::vector<int, Allocator> const& dimensions, std::uint32_t typeCode)
        : AnyTensor(Dimensions(dimensions.begin(), dimensions.end()), typeCode) {}
    // A float tensor owning a copy of the elements at `values` (as many as the dimensions hold).
    AnyTensor(Dimensions dimensions, float const* values);
    template <class Allocator>
    AnyTensor(std::vector<int, Allocator> const& dimensions, float const* values)
        : AnyTensor(Dimensions(dimensions.begin(), dimensions.end()), values) {}

    std::uint32_t typeCode() const { return typeCode_; }
    Dimensions const& dimensions() const { return dimensions_; }
    Dimensions& dimensions() { return dimensions_; }
    void* data() const { return data_; }
    template <class T>
    T* dataAs() const {
        return static_cast<T*>(data_);
    }

    // Product of the dimensions (1 for rank 0); -1 when a dimension is negative or the
    // product does not fit 63 bits.
    std::int64_t elementCount() const;
    // elementCount times the element size, in 64 bits; -1 as above, 0 without an element size.
    std::int64_t sizeInBytes() const;

    // Points at memory the caller keeps alive; the storage stays held.
    void setData(void* data) { data_ = data; }
    // Fresh uninitialised storage of sizeInBytes(); every dimension must be known.
    void allocateStorage();
    void resetStorage();
    AnyTensor clone() const;
    bool sharesStorageWith(AnyTensor const& other) const { return storage_ && storage_ == other.storage_; }

private:
    std::uint32_t typeCode_;
    void* data_ = nullptr;
    Dimensions dimensions_;
    std::shared_ptr<void> storage_;
};

namespace TensorLimits {
// Largest element data a tensor record may carry.
inline constexpr std::int64_t MAX_RECORD_BYTES = std::int64_t{1} << 30;
}  // namespace TensorLimits

void serialize(IO::BinaryStream& stream, AnyTensor const& tensor);
// Reads one tensor record into `tensor` (reset first); false on a short or malformed record.
bool deserialize(IO::BinaryStream& stream, AnyTensor& tensor);

}  // namespace BV::CG
