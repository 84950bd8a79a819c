#pragma once
// Axis-aligned rectangle: corner (x, y) and size.

namespace BV {

template <class T>
struct Rectangle {
    T x = 0;
    T y = 0;
    T width = 0;
    T height = 0;
};

}  // namespace BV
