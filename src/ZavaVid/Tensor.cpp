/*
 * Creates tensors over shared byte storage and converts them between element types and layouts.
 * The factories differ in who owns the bytes: Default and Copy get new ones from Allocate, Manage
 * takes over a buffer with its deleter, Wrap borrows one and Share joins an existing owner.
 * Allocate uses the process-wide pool while something keeps it alive and the heap otherwise.
 * Manage, Wrap and Share do not check the buffer against the shape, so the caller must supply
 * enough bytes.
 */
#include "src/ZavaVid/Tensor.h"

#include <cstring>
#include <mutex>

#include "Src/Common/Base/BlockRecycler.h"
#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/TensorMemoryPool.h"
#include "src/ZavaVid/Util.h"

namespace ZavaVid {
namespace {
// The class-level functions' refusals name the class plainly.
constexpr const char* CLASS_TEXT = "Tensor";

// The pool is held weakly, so the slot itself does not keep it alive; once the last strong pointer
// goes, lock() gives null.
struct PoolSlot {
    std::mutex mutex;
    std::weak_ptr<Tensor::MemoryPool> pool;
};
// The slot is never deleted, so its mutex can still be used while static objects are being
// destroyed.
PoolSlot& poolSlot() {
    static auto* slot = new PoolSlot;
    return *slot;
}
}  // namespace

std::uint32_t TensorFormat::GetElementSize() const {
    switch (dataType) {
        case Float16: return 2;
        case Float32: return 4;
        case Float64: return 8;
        case UInt8: return 1;
        case Int32: return 4;
    }
    // Reached only when dataType holds a value outside the enumerators.
    throw RuntimeException(ClassName(this), "GetElementSize", "Data type not supported");
}

std::uint64_t Tensor::ByteSize(const TensorShape& shape, const TensorFormat& format) {
    constexpr std::uint64_t LIMIT = 1ull << 32;
    const std::int64_t dims[] = {shape.width, shape.height, shape.channels, shape.batch};
    std::uint64_t bytes = format.GetElementSize();
    for (std::int64_t d : dims) {
        if (d < 0)
            throw RuntimeException(CLASS_TEXT, "ByteSize", "Negative tensor dimension");
        bytes *= static_cast<std::uint64_t>(d);
        // Checking after each factor keeps the running product below 2^32, and an extent is below
        // 2^31, so 64 bits cannot wrap. A UInt8 shape of 65536 x 65536 x 1 x 1 reaches exactly
        // 2^32 and is refused.
        if (bytes >= LIMIT)
            throw RuntimeException(CLASS_TEXT, "ByteSize", "Tensor of 4 GiB or more");
    }
    return bytes;
}

std::shared_ptr<unsigned char> Tensor::Allocate(std::uint64_t bytes) {
    std::shared_ptr<MemoryPool> pool;
    {
        PoolSlot& slot = poolSlot();
        std::lock_guard<std::mutex> lock(slot.mutex);
        // The strong pointer keeps the pool alive through Get, even if the last guard is dropped
        // once the lock is released.
        pool = slot.pool.lock();
    }
    if (pool) {
        auto owned = pool->Get(static_cast<unsigned long>(bytes));
        // The pool's own deleter travels with the bytes, so they are given up the way the pool
        // intended when the last tensor lets go.
        return std::shared_ptr<unsigned char>(owned.release(), owned.get_deleter());
    }
    // The trailing parentheses zero these bytes; pooled ones come as Get returns them, so callers
    // should not rely on zeros.
    return std::shared_ptr<unsigned char>(new unsigned char[bytes](), [](unsigned char* p) { delete[] p; });
}

std::unique_ptr<Tensor::PoolGuard> Tensor::CreatePoolGuard() {
    PoolSlot& slot = poolSlot();
    // The test and the creation share one lock, so two threads cannot each install a pool.
    std::lock_guard<std::mutex> lock(slot.mutex);
    auto pool = slot.pool.lock();
    if (!pool) {
        pool = std::make_shared<MemoryPool>(TensorLimits::POOL_MAX_BYTES);
        slot.pool = pool;
    }
    return std::make_unique<PoolGuard>(std::move(pool));
}

Tensor Tensor::Default(const TensorShape& shape, const TensorFormat& format) {
    return Tensor(shape, format, Allocate(ByteSize(shape, format)));
}

Tensor Tensor::Copy(const TensorShape& shape, const TensorFormat& format, const void* bytes) {
    const std::uint64_t size = ByteSize(shape, format);
    Tensor result(shape, format, Allocate(size));
    // An empty tensor skips memcpy, which must not be given a null pointer even for zero bytes.
    if (size != 0)
        std::memcpy(result.GetData(), bytes, size);
    return result;
}

// Duplicates the bytes, whereas the copy constructor shares them.
Tensor Tensor::Copy(const Tensor& other) { return Copy(other.m_shape, other.m_format, other.GetData()); }

Tensor Tensor::Manage(const TensorShape& shape, const TensorFormat& format,
                      std::unique_ptr<unsigned char, Deleter> bytes) {
    // Copied while the unique_ptr still owns the bytes, so they are freed if copying the deleter
    // throws.
    Deleter deleter = bytes.get_deleter();
    return Manage(shape, format, bytes.release(), std::move(deleter));
}

Tensor Tensor::Manage(const TensorShape& shape, const TensorFormat& format, unsigned char* bytes, Deleter deleter) {
    // Callers wrap their frame buffers on every run: the control block comes from a
    // recycler, so a steady run allocates nothing. The shared_ptr constructor calls
    // the deleter on the bytes when it fails.
    return Tensor(shape, format,
                  std::shared_ptr<unsigned char>(bytes, std::move(deleter), BV::RecyclingAllocator<unsigned char>()));
}

// The caller must keep the bytes alive for as long as any tensor sharing them is in use.
Tensor Tensor::Wrap(const TensorShape& shape, const TensorFormat& format, void* bytes) {
    return Manage(shape, format, static_cast<unsigned char*>(bytes), &DoNothingDeallocator);
}

Tensor Tensor::Share(const TensorShape& shape, const TensorFormat& format, std::shared_ptr<unsigned char> bytes) {
    return Tensor(shape, format, std::move(bytes));
}

Tensor Tensor::ConvertToFormat(const Tensor& t, const TensorFormat& format) {
    // An equal format returns a tensor sharing t's storage, for any data type; writing to the
    // result then changes t too.
    if (t.m_format == format)
        return t;
    for (DataType type : {t.m_format.dataType, format.dataType})
        if (type != Float32 && type != Float64)
            throw RuntimeException(CLASS_TEXT, "ConvertToFormat", "Only Float32 and Float64 tensors can change format");
    Tensor result = Default(t.m_shape, format);
    const TensorShape& s = t.m_shape;
    const std::uint64_t count = ByteSize(s, t.m_format) / t.m_format.GetElementSize();
    if (t.m_format.layout == format.layout) {
        // The formats differ but the layouts match, so the types must differ: a Float32 source
        // means a Float64 target.
        if (t.m_format.dataType == Float32) {
            auto* src = reinterpret_cast<const float*>(t.GetData());
            auto* dst = reinterpret_cast<double*>(result.GetData());
            for (std::uint64_t i = 0; i < count; ++i)
                dst[i] = src[i];
        } else {
            auto* src = reinterpret_cast<const double*>(t.GetData());
            auto* dst = reinterpret_cast<float*>(result.GetData());
            for (std::uint64_t i = 0; i < count; ++i)
                dst[i] = static_cast<float>(src[i]);
        }
        return result;
    }
    const std::uint64_t image = static_cast<std::uint64_t>(s.width) * static_cast<std::uint64_t>(s.height) *
                                static_cast<std::uint64_t>(s.channels);
    for (std::int32_t i = 0; i < s.batch; ++i) {
        // Source and target offsets are scaled separately because element sizes may differ. With 4
        // x 2 x 3 images of 24 elements, the second image starts at byte 96 in Float32 and at byte
        // 192 in Float64.
        const unsigned char* src = t.GetData() + i * image * t.m_format.GetElementSize();
        unsigned char* dst = result.GetData() + i * image * format.GetElementSize();
        if (t.m_format.layout == NHWC)
            Util::ConvertHWCtoCHW(src, dst, s.channels, s.width, s.height, t.m_format.dataType, format.dataType);
        else
            Util::ConvertCHWtoHWC(src, dst, s.channels, s.width, s.height, t.m_format.dataType, format.dataType);
    }
    return result;
}

}  // namespace ZavaVid
