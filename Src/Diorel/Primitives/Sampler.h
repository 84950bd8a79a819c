#pragma once
// How a texture is sampled: mipmapping, filtering, wrap per axis and border colour.

#include <cstdint>
#include <tuple>

#include <glm/vec4.hpp>

namespace BV::Diorel::Primitives {

enum class FilteringMode : int32_t { Nearest = 0, Bilinear = 1, Trilinear = 2 };
enum class WrapMode : int32_t { ClampToEdge = 0, Repeat = 1, MirroredRepeat = 2, ClampToBorderColor = 3 };

struct Sampler {
    bool mipmaps = false;
    FilteringMode filteringMode = FilteringMode::Bilinear;
    WrapMode wrapModeU = WrapMode::ClampToEdge;
    WrapMode wrapModeV = WrapMode::ClampToEdge;
    WrapMode wrapModeW = WrapMode::ClampToEdge;
    glm::vec4 borderColor{0.0f};

    bool operator==(const Sampler&) const = default;
    // A strict order over every field, the key of sampler-state caches. A border component
    // decides only when one value is strictly smaller, so unordered (NaN) ones pass on.
    bool operator<(const Sampler& other) const {
        auto tie = [](const Sampler& s) {
            return std::make_tuple(s.mipmaps, s.filteringMode, s.wrapModeU, s.wrapModeV, s.wrapModeW);
        };
        if (tie(*this) != tie(other))
            return tie(*this) < tie(other);
        for (int i = 0; i < 3; ++i) {
            if (borderColor[i] < other.borderColor[i])
                return true;
            if (other.borderColor[i] < borderColor[i])
                return false;
        }
        return borderColor[3] < other.borderColor[3];
    }

    // The predefined samplers. Screen and BilinearClamp hold equal values.
    static const Sampler& Screen();
    static const Sampler& BilinearClamp();
    static const Sampler& NearestClamp();
    static const Sampler& NearestRepeat();
    static const Sampler& TrilinearClamp();
    // Trilinear, Repeat on U and V, ClampToEdge on W: the default of a new texture parameter.
    static const Sampler& TrilinearRepeat();
};

inline constexpr Sampler makeSampler(FilteringMode filtering, WrapMode u, WrapMode v, WrapMode w) {
    return Sampler{false, filtering, u, v, w, glm::vec4(0.0f)};
}

inline const Sampler& Sampler::Screen() {
    static const Sampler SAMPLER =
        makeSampler(FilteringMode::Bilinear, WrapMode::ClampToEdge, WrapMode::ClampToEdge, WrapMode::ClampToEdge);
    return SAMPLER;
}
inline const Sampler& Sampler::BilinearClamp() {
    static const Sampler SAMPLER =
        makeSampler(FilteringMode::Bilinear, WrapMode::ClampToEdge, WrapMode::ClampToEdge, WrapMode::ClampToEdge);
    return SAMPLER;
}
inline const Sampler& Sampler::NearestClamp() {
    static const Sampler SAMPLER =
        makeSampler(FilteringMode::Nearest, WrapMode::ClampToEdge, WrapMode::ClampToEdge, WrapMode::ClampToEdge);
    return SAMPLER;
}
inline const Sampler& Sampler::NearestRepeat() {
    static const Sampler SAMPLER =
        makeSampler(FilteringMode::Nearest, WrapMode::Repeat, WrapMode::Repeat, WrapMode::Repeat);
    return SAMPLER;
}
inline const Sampler& Sampler::TrilinearClamp() {
    static const Sampler SAMPLER =
        makeSampler(FilteringMode::Trilinear, WrapMode::ClampToEdge, WrapMode::ClampToEdge, WrapMode::ClampToEdge);
    return SAMPLER;
}
inline const Sampler& Sampler::TrilinearRepeat() {
    static const Sampler SAMPLER =
        makeSampler(FilteringMode::Trilinear, WrapMode::Repeat, WrapMode::Repeat, WrapMode::ClampToEdge);
    return SAMPLER;
}

}  // namespace BV::Diorel::Primitives
