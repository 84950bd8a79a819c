#pragma once
// A set of render layers 0-31; scripts see it as "LayerSet".

#include <cstdint>
#include <string>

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
    std::string toString() const;
    static void bindScript(Scripting::Binder& binder);

    friend constexpr bool operator==(Layer a, Layer b) = default;

private:
    uint32_t bits_ = 0;
};

}  // namespace BV::Diorel
