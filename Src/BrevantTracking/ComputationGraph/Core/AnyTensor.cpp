#include "Src/BrevantTracking/ComputationGraph/Core/AnyTensor.h"

#include <cstring>
#include <limits>

#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Utilities/Assert.h"
#include "Src/Common/Base/BlockRecycler.h"

namespace BV::CG {

namespace {
// Storage alignment: recycled blocks are 16-byte aligned, and so are the heap's for larger ones.
constexpr std::size_t TENSOR_ALIGNMENT = 16;
static_assert(BlockRecyclerConstants::SMALL_ARRAY_ALIGN == TENSOR_ALIGNMENT &&
              __STDCPP_DEFAULT_NEW_ALIGNMENT__ >= TENSOR_ALIGNMENT);
constexpr std::uint32_t SCALAR_SIZES[16] = {1, 2, 4, 0, 1, 2, 4, 0, 4, 8, 0, 0, 0, 0, 0, 0};
constexpr char const* SCALAR_NAMES[16] = {"int8_t",   "int16_t",  "int32_t", "",          "uint8_t",
                                          "uint16_t", "uint32_t", "",        "float32_t", "float64_t"};
// The record's varints go to the stream one byte per element write.
void writeVarintByBytes(IO::BinaryStream& stream, std::uint64_t value) {
    do {
        auto b = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
        if (value)
            b |= 0x80;
        stream.writeBuffer(&b, 1, 1);
    } while (value);
}

}  // namespace

std::uint32_t elementSize(std::uint32_t typeCode) {
    if (typeCode == TypeCodes::VOID || typeCode == TypeCodes::UNKNOWN)
        return 0;
    // The scalar's size by bits 0-3 times the components in bits 4-7; higher bits are not read.
    return SCALAR_SIZES[typeCode & 0xF] * ((typeCode >> 4) & 0xF);
}

std::string typeName(std::uint32_t typeCode) {
    if (typeCode == TypeCodes::VOID)
        return "void";
    if (typeCode == TypeCodes::UNKNOWN || (typeCode >> 8) != 0)
        return "";
    char const* scalar = SCALAR_NAMES[typeCode & 0xF] ? SCALAR_NAMES[typeCode & 0xF] : "";
    switch (typeCode >> 4) {
        case 1: return scalar;
        case 2: return std::string("Point<") + scalar + ">";
        default: return "";
    }
}

AnyTensor::AnyTensor(Dimensions dimensions, float const* values)
    : typeCode_(TypeCodes::FLOAT), dimensions_(std::move(dimensions)) {
    allocateStorage();
    std::int64_t bytes = sizeInBytes();
    if (bytes > 0)
        std::memcpy(data_, values, static_cast<std::size_t>(bytes));
}

std::int64_t AnyTensor::elementCount() const {
    std::int64_t count = 1;
    for (int d : dimensions_) {
        if (d < 0)
            return -1;
        if (d != 0 && count > std::numeric_limits<std::int64_t>::max() / d)
            return -1;
        count *= d;
    }
    return count;
}

std::int64_t AnyTensor::sizeInBytes() const {
    std::uint32_t size = elementSize(typeCode_);
    if (size == 0)
        return 0;
    std::int64_t count = elementCount();
    if (count < 0 || count > std::numeric_limits<std::int64_t>::max() / size)
        return -1;
    return count * size;
}

void AnyTensor::allocateStorage() {
    std::int64_t bytes = sizeInBytes();
    BV_ASSERT(bytes >= 0);
    // Whole 16-byte units from recycled blocks, and a recycled control block: graphs and
    // the network helpers make their tensors every run, so a steady run takes no heap.
    std::size_t units = (static_cast<std::size_t>(bytes) + TENSOR_ALIGNMENT - 1) / TENSOR_ALIGNMENT;
    std::size_t size = units * TENSOR_ALIGNMENT;
    void* block = ListArrayAllocator<char>().allocate(size);
    storage_ = std::shared_ptr<void>(
        block, [size](void* p) { ListArrayAllocator<char>().deallocate(static_cast<char*>(p), size); },
        RecyclingAllocator<char>());
    data_ = block;
}

void AnyTensor::resetStorage() {
    data_ = nullptr;
    storage_.reset();
}

AnyTensor AnyTensor::clone() const {
    AnyTensor copy(dimensions_, typeCode_);
    copy.allocateStorage();
    std::int64_t bytes = sizeInBytes();
    if (bytes > 0 && data_)
        std::memcpy(copy.data_, data_, static_cast<std::size_t>(bytes));
    return copy;
}

void serialize(IO::BinaryStream& stream, AnyTensor const& tensor) {
    writeVarintByBytes(stream, tensor.typeCode());
    writeVarintByBytes(stream, tensor.dimensions().size());
    for (int d : tensor.dimensions())
        writeVarintByBytes(stream, static_cast<std::uint64_t>(static_cast<std::int64_t>(d)));
    if (tensor.typeCode() == TypeCodes::VOID)
        return;
    unsigned char flag = tensor.data() ? 1 : 0;
    stream.writeBuffer(&flag, 1, 1);
    std::int64_t bytes = tensor.sizeInBytes();
    if (flag && bytes > 0)
        stream.writeBuffer(tensor.data(), 1, static_cast<std::size_t>(bytes));
}

bool deserialize(IO::BinaryStream& stream, AnyTensor& tensor) {
    std::uint64_t code = 0;
    if (!IO::readVarint(stream, code))
        return false;
    tensor = AnyTensor(static_cast<std::uint32_t>(code));  // the low 32 bits
    // The dimensions grow as they arrive: a count that the stream does not hold ends
    // at its end, having allocated no more than was read.
    std::uint64_t rank = 0;
    if (!IO::readVarint(stream, rank))
        return false;
    for (std::uint64_t i = 0; i < rank; ++i) {
        std::uint64_t d = 0;
        if (!IO::readVarint(stream, d))
            return false;
        tensor.dimensions().push_back(static_cast<int>(static_cast<std::uint32_t>(d)));
    }
    if (tensor.typeCode() == TypeCodes::VOID)
        return true;
    unsigned char flag = 0;
    if (stream.readBuffer(&flag, 1, 1) != 1)
        return false;
    if (flag == 0)
        return true;
    // Data needs known dimensions and a bounded size; the bytes are gathered before the
    // storage is allocated, so a record claiming more than it holds allocates nothing big.
    std::int64_t bytes = tensor.sizeInBytes();
    if (bytes < 0 || bytes > TensorLimits::MAX_RECORD_BYTES)
        return false;
    std::vector<unsigned char> buffer;
    if (!IO::readChunked(stream, buffer, static_cast<std::size_t>(bytes)))
        return false;
    tensor.allocateStorage();
    if (bytes > 0)
        std::memcpy(tensor.data(), buffer.data(), buffer.size());
    return true;
}

}  // namespace BV::CG
