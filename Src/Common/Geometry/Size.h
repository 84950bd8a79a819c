#pragma once
// Plain sizes and rectangles of the engine's image and texture code.

namespace BV {

template <class T>
struct Size {
    T width{};
    T height{};

    constexpr Size() = default;
    constexpr Size(T w, T h) : width(w), height(h) {}
    friend constexpr bool operator==(const Size&, const Size&) = default;
};

template <class T>
struct Rect {
    T x{};
    T y{};
    T width{};
    T height{};
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace BV
