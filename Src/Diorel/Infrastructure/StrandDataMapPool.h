#pragma once
// The hair plug-in's strand data maps: per strand group a float texture, one row per
// strand and one texel per point (position and a neighbour index), with its CPU copy.
// Pooled by size, so a simulation whose groups keep their sizes reuses its maps.

#include <glm/vec4.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Src/Diorel/Infrastructure/GenericPool.h"

namespace BV::Diorel::Primitives {
class Texture;
}

namespace BV::Diorel::Infrastructure {

struct StrandDataMapPoolKey {
    std::uint32_t pointCount = 0;   // texture width
    std::uint32_t strandCount = 0;  // texture height
    bool operator==(const StrandDataMapPoolKey&) const = default;
};

// The hash-combine of the point count then the strand count, seed 0, in 64 bits.
struct StrandDataMapPoolKeyHash {
    std::size_t operator()(const StrandDataMapPoolKey& key) const;
};

struct StrandDataMapValue {
    std::shared_ptr<Primitives::Texture> texture;
    std::vector<glm::vec4> texels;  // width × height, row by row
};

class StrandDataMapPool final : public GenericPool<StrandDataMapValue, StrandDataMapPoolKey, StrandDataMapPoolKeyHash> {
public:
    static constexpr std::size_t IDLE_CAPACITY = 8;

    static std::shared_ptr<StrandDataMapPool> create();

protected:
    // An RGBA32F 2D texture through the current shared resources' back end.
    std::unique_ptr<StrandDataMapValue> create(const StrandDataMapPoolKey& key) override;

private:
    StrandDataMapPool() : GenericPool(IDLE_CAPACITY) {}
};

}  // namespace BV::Diorel::Infrastructure
