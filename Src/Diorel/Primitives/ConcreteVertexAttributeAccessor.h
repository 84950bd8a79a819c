#pragma once
// The accessors Mesh::createVertexAttributeAccessor makes: a plain view of the vertex bytes
// (VertexAttributeAccessor) joined to the interface, over one stored component vector and
// the converter of its type. A const stored vector makes a read-only accessor.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include <glm/ext/vector_float1.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Src/Diorel/Primitives/HalfFloat.h"
#include "Src/Diorel/Primitives/VertexAttributeAccessor.h"

namespace BV::Diorel::Primitives {

namespace VertexAttributeConversion {

// Keeps a value only when above the lower bound, then only when below the upper one, so
// NaN becomes the lower bound.
inline float limit(float v, float lo, float hi) {
    v = v > lo ? v : lo;
    return v < hi ? v : hi;
}

template <typename Stored>
using ComponentOf = typename std::remove_const_t<Stored>::value_type;

}  // namespace VertexAttributeConversion

// Signed normalized integers: multiplied by 1/max, read back limited to [-1, 1].
template <typename Stored, typename T>
struct SnormConverter {
    using Component = VertexAttributeConversion::ComponentOf<Stored>;
    static constexpr float FACTOR = 1.0f / static_cast<float>(std::numeric_limits<Component>::max());
    static float toFloat(Component c) {
        float v = static_cast<float>(c) * FACTOR;
        if (v < -1.0f)
            v = -1.0f;
        if (v > 1.0f)
            v = 1.0f;
        return v;
    }
    static Component fromFloat(float v) {
        return static_cast<Component>(std::roundf(VertexAttributeConversion::limit(v, -1.0f, 1.0f) *
                                                  static_cast<float>(std::numeric_limits<Component>::max())));
    }
};

// Unsigned normalized integers: multiplied by 1/max, not limited when read.
template <typename Stored, typename T>
struct UnormConverter {
    using Component = VertexAttributeConversion::ComponentOf<Stored>;
    static constexpr float FACTOR = 1.0f / static_cast<float>(std::numeric_limits<Component>::max());
    static float toFloat(Component c) { return static_cast<float>(c) * FACTOR; }
    static Component fromFloat(float v) {
        return static_cast<Component>(std::roundf(VertexAttributeConversion::limit(v, 0.0f, 1.0f) *
                                                  static_cast<float>(std::numeric_limits<Component>::max())));
    }
};

// Plain integers: truncated to 32 bits, then the low bits kept; what does not fit (and NaN)
// stores 0.
template <typename Stored, typename T>
struct DefaultConverter {
    using Component = VertexAttributeConversion::ComponentOf<Stored>;
    static float toFloat(Component c) { return static_cast<float>(c); }
    static Component fromFloat(float v) {
        const double d = v;
        if (!(d > -2147483649.0 && d < 2147483648.0))
            return 0;
        return static_cast<Component>(static_cast<uint32_t>(static_cast<int32_t>(d)));
    }
};

// Float attributes are copied as they are.
template <typename Stored, typename T>
struct VertexAttributeConverter {
    using Component = VertexAttributeConversion::ComponentOf<Stored>;
    static float toFloat(Component c) { return c; }
    static Component fromFloat(float v) { return v; }
};

// IEEE 754 binary16 stored in 16-bit words.
template <typename Stored, typename T>
struct HalfFloatConverter {
    using Component = VertexAttributeConversion::ComponentOf<Stored>;
    static float toFloat(Component c) { return HalfFloat::ieeeToFloat(c); }
    static Component fromFloat(float v) { return HalfFloat::floatToIeee(v); }
};

// Where one attribute lives in the vertex bytes: its place in vertex 0, the vertex count and
// the distance between vertices. Data null and count 0 is an empty view.
template <typename T, typename Stored, template <typename, typename> class Converter>
struct VertexAttributeAccessor {
    Stored* data = nullptr;
    uint64_t count = 0;
    uint64_t stride = 0;
    Converter<Stored, T> converter{};
};

template <typename T, typename Stored, template <typename, typename> class Converter>
class ConcreteVertexAttributeAccessor final : public IVertexAttributeAccessor<T>,
                                              public VertexAttributeAccessor<T, Stored, Converter> {
public:
    using View = VertexAttributeAccessor<T, Stored, Converter>;
    using Component = VertexAttributeConversion::ComponentOf<Stored>;
    static constexpr bool READ_ONLY = std::is_const_v<Stored>;
    static_assert(sizeof(Stored) == T::length() * sizeof(Component), "stored components are packed");

    explicit ConcreteVertexAttributeAccessor(const View& view) : View(view) {}

    // Vertices may sit at any byte offset, so components are copied rather than dereferenced.
    T get(uint64_t vertex) const override {
        std::remove_const_t<Stored> stored;
        std::memcpy(&stored, bytes() + vertex * this->stride, sizeof stored);
        T value;
        for (int k = 0; k < T::length(); ++k)
            value[k] = this->converter.toFloat(stored[k]);
        return value;
    }
    void set(uint64_t vertex, const T& value) override {
        if constexpr (!READ_ONLY) {
            std::remove_const_t<Stored> stored;
            for (int k = 0; k < T::length(); ++k)
                stored[k] = this->converter.fromFloat(value[k]);
            std::memcpy(bytes() + vertex * this->stride, &stored, sizeof stored);
        }
    }
    uint64_t size() const override { return this->count; }

private:
    auto bytes() const {
        if constexpr (READ_ONLY)
            return reinterpret_cast<const uint8_t*>(this->data);
        else
            return reinterpret_cast<uint8_t*>(this->data);
    }
};

}  // namespace BV::Diorel::Primitives
