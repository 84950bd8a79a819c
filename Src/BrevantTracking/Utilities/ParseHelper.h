#pragma once
// The compact text values of pipeline and model descriptions: random variables,
// number lists, index sets, paddings, point lists and colours. Numbers are read in
// the C locale. Parsers never throw on bad text.

#include <array>
#include <functional>
#include <vector>

#include "Src/BrevantTracking/Data/String.h"
#include "Src/BrevantTracking/Utilities/XorshiftRng.h"

namespace BV {

template <class T>
struct Point {
    T x{};
    T y{};
    friend bool operator==(Point const& a, Point const& b) { return a.x == b.x && a.y == b.y; }
};

namespace ParseHelper {

// "Uniform(a,b)", "Gaussian(mean,deviation)", "TruncatedGaussian(lower,upper,mean,deviation)"
// or a number; an empty function when the text is not understood (or lower > upper).
template <class Generator>
std::function<double(Generator&)> parseRandomVariable(String const& text);
// A variable with its own generator derived from four draws of `generator`.
template <class Generator>
std::function<double()> parseRandomVariable(String const& text, Generator& generator);

template <class T>
std::vector<T> parseVector(String const& text);

// "1-3,5, 7 - 9"; an empty function for intersecting ranges or text that is not indices.
std::function<bool(int)> parseIndices(String const& text);
bool parsePadding(String const& text, double& a, double& b, double& c, double& d);
// Consecutive pairs; an odd last value is dropped.
std::vector<Point<float>> parsePoints(String const& text);
std::array<double, 4> parseColor(String const& text);

}  // namespace ParseHelper
}  // namespace BV
