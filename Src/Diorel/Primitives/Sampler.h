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
    FilteringMode filtering = FilteringMode::Bilinear;
    WrapMode wrapU = WrapMode::ClampToEdge;
    WrapMode wrapV = WrapMode::ClampToEdge;
    WrapMode wrapW = WrapMode::ClampToEdge;
    glm::vec4 borderColor{0.0f};

    bool operator==(const Sampler&) const = default;
    // A strict order over every field, the key of sampler-state caches. A border component
    // decides only when one value is strictly smaller, so unordered (NaN) ones pass on.
    bool operator<(const Sampler& other) const {
        auto tie = [](const Sampler& s) { return std::make_tuple(s.mipmaps, s.filtering, s.wrapU, s.wrapV, s.wrapW); };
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

    static const Sampler Screen;
    static const Sampler BilinearClamp;
    static const Sampler NearestClamp;
    static const Sampler NearestRepeat;
    static const Sampler TrilinearClamp;
    // Trilinear, Repeat on U and V, ClampToEdge on W: the default of a new texture parameter.
    static const Sampler TrilinearRepeat;
};

inline constexpr Sampler makeSampler(FilteringMode filtering, WrapMode u, WrapMode v, WrapMode w) {
    return Sampler{false, filtering, u, v, w, glm::vec4(0.0f)};
}

inline const Sampler Sampler::Screen =
    makeSampler(FilteringMode::Bilinear, WrapMode::ClampToEdge, WrapMode::ClampToEdge, WrapMode::ClampToEdge);
inline const Sampler Sampler::BilinearClamp = Sampler::Screen;
inline const Sampler Sampler::NearestClamp =
    makeSampler(FilteringMode::Nearest, WrapMode::ClampToEdge, WrapMode::ClampToEdge, WrapMode::ClampToEdge);
inline const Sampler Sampler::NearestRepeat =
    makeSampler(FilteringMode::Nearest, WrapMode::Repeat, WrapMode::Repeat, WrapMode::Repeat);
inline const Sampler Sampler::TrilinearClamp =
    makeSampler(FilteringMode::Trilinear, WrapMode::ClampToEdge, WrapMode::ClampToEdge, WrapMode::ClampToEdge);
inline const Sampler Sampler::TrilinearRepeat =
    makeSampler(FilteringMode::Trilinear, WrapMode::Repeat, WrapMode::Repeat, WrapMode::ClampToEdge);

}  // namespace BV::Diorel::Primitives
