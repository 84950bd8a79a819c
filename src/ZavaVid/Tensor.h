#pragma once
// A tensor: shape {width, height, channels, batch}, memory format (element
// type and layout) and shared byte storage. Copies share the storage.
// Storage the front end allocates comes from a process-wide pool that lives
// while any pool guard (every back end holds one) lives.

#include <cstdint>
#include <functional>
#include <memory>

namespace ZavaVid {

struct TensorShape {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 0;
    std::int32_t batch = 0;

    bool IsUnspecified() const { return width == 0 && height == 0 && channels == 0 && batch == 0; }
    bool operator==(const TensorShape&) const = default;
};

enum DataType : std::int32_t { Float16 = 0, Float32 = 1, Float64 = 2, UInt8 = 3, Int32 = 4 };
enum DataLayout : std::int32_t { NCHW = 0, NHWC = 1 };

struct TensorFormat {
    DataType dataType = Float32;
    DataLayout layout = NHWC;

    std::uint32_t GetElementSize() const;
    bool operator==(const TensorFormat&) const = default;
};

namespace TensorLimits {
constexpr std::uint64_t POOL_MAX_BYTES = 10ull * 1024 * 1024;
}

class Tensor {
public:
    using Deleter = std::function<void(unsigned char*)>;
    class MemoryPool;
    // Holds the process-wide pool alive.
    class PoolGuard {
    public:
        explicit PoolGuard(std::shared_ptr<MemoryPool> pool) : m_pool(std::move(pool)) {}
        const std::shared_ptr<MemoryPool>& Pool() const { return m_pool; }

    private:
        std::shared_ptr<MemoryPool> m_pool;
    };

    Tensor() = default;
    virtual ~Tensor() = default;
    Tensor(const Tensor&) = default;
    Tensor& operator=(const Tensor&) = default;
    Tensor(Tensor&&) = default;
    Tensor& operator=(Tensor&&) = default;

    static Tensor Default(const TensorShape& shape, const TensorFormat& format);
    static Tensor Copy(const TensorShape& shape, const TensorFormat& format, const void* bytes);
    static Tensor Copy(const Tensor& other);
    static Tensor Manage(const TensorShape& shape, const TensorFormat& format,
                         std::unique_ptr<unsigned char, Deleter> bytes);
    static Tensor Manage(const TensorShape& shape, const TensorFormat& format, unsigned char* bytes, Deleter deleter);
    static Tensor Wrap(const TensorShape& shape, const TensorFormat& format, void* bytes);
    // Over bytes the given pointer keeps alive (an aliasing pointer shares its owner's block).
    static Tensor Share(const TensorShape& shape, const TensorFormat& format, std::shared_ptr<unsigned char> bytes);
    static void DoNothingDeallocator(unsigned char*) {}
    static Tensor ConvertToFormat(const Tensor& tensor, const TensorFormat& format);
    static std::shared_ptr<unsigned char> Allocate(std::uint64_t bytes);
    static std::unique_ptr<PoolGuard> CreatePoolGuard();

    // Element count times element size, in 64 bits; refuses shapes with a
    // negative count or a size past 4 GiB with a RuntimeException.
    static std::uint64_t ByteSize(const TensorShape& shape, const TensorFormat& format);

    const TensorShape& GetShape() const { return m_shape; }
    const TensorFormat& GetFormat() const { return m_format; }
    unsigned char* GetData() const { return m_data.get(); }
    std::uint64_t GetByteSize() const { return ByteSize(m_shape, m_format); }

private:
    Tensor(const TensorShape& shape, const TensorFormat& format, std::shared_ptr<unsigned char> data)
        : m_shape(shape), m_format(format), m_data(std::move(data)) {}

    TensorShape m_shape;
    TensorFormat m_format;
    std::shared_ptr<unsigned char> m_data;
};

}  // namespace ZavaVid
