#pragma once
// A set of render layers 0-31; scripts see it as "LayerSet".

#include <cstdint>
#include <string>
#include <vector>

namespace BV::Diorel {
namespace Scripting {
class Binder;
}

class Layer {
public:
    constexpr Layer() = default;
    constexpr explicit Layer(uint32_t bits) : bits_(bits) {}

    constexpr uint32_t bits() const { return bits_; }
    constexpr bool isEmpty() const { return bits_ == 0; }
    constexpr bool contains(Layer other) const { return (bits_ & other.bits_) == other.bits_; }
    constexpr Layer intersectLayers(Layer other) const { return Layer(bits_ & other.bits_); }
    constexpr Layer unionLayers(Layer other) const { return Layer(bits_ | other.bits_); }
    constexpr Layer exceptLayers(Layer other) const { return Layer(bits_ & ~other.bits_); }
    // Throws BV::Exception "Layer: wrong bit number for layer type\n" outside 0-31.
    static Layer fromNumber(int n);

    // Render-layer ids as components and scene objects take them from scripts: the same
    // 0-31, but any other id throws BV::Exception "Invalid id provided".
    static Layer fromId(int32_t id);
    Layer withId(int32_t id) const { return unionLayers(fromId(id)); }
    Layer withoutId(int32_t id) const { return exceptLayers(fromId(id)); }
    bool hasId(int32_t id) const { return contains(fromId(id)); }
    // One flag per id, 1 for a layer in the set and 0 otherwise, id 0 first: always 32.
    std::vector<int32_t> idFlags() const;

    std::string toString() const;
    static void bindScript(Scripting::Binder& binder);

    friend constexpr bool operator==(Layer a, Layer b) = default;

private:
    uint32_t bits_ = 0;
};

}  // namespace BV::Diorel
