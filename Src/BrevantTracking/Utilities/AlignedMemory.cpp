#include "Src/BrevantTracking/Utilities/AlignedMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV::Detail {

void* aligned_malloc(std::size_t size, std::size_t alignment) {
    if (alignment < 16)
        alignment = 16;
    BV_ASSERT((alignment & (alignment - 1)) == 0);
    if (size > SIZE_MAX - alignment)
        throw std::bad_alloc();
    void* raw = std::malloc(size + alignment);
    if (!raw)
        throw std::bad_alloc();
    auto address = (reinterpret_cast<std::uintptr_t>(raw) | (alignment - 1)) + 1;
    void* result = reinterpret_cast<void*>(address);
    std::memcpy(static_cast<char*>(result) - sizeof(void*), &raw, sizeof(void*));
    return result;
}

void aligned_free(void* pointer) {
    if (!pointer)
        return;
    void* raw;
    std::memcpy(&raw, static_cast<char*>(pointer) - sizeof(void*), sizeof(void*));
    std::free(raw);
}

}  // namespace BV::Detail
