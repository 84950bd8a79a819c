#include "Src/BrevantTracking/Math/Operator.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace BV::Math {

template <class T>
void Operator<T>::evaluateSubrange(std::span<T const> input, std::span<T> output, int first) const {
    checkSubrange(input, output, first);
    std::vector<T> all(static_cast<std::size_t>(outputDimension()));
    evaluate(input, all);
    std::copy_n(all.begin() + first, output.size(), output.begin());
}

template <class T>
void Operator<T>::checkSpans(std::span<T const> input, std::span<T> output) const {
    if (input.size() != static_cast<std::size_t>(inputDimension()) ||
        output.size() != static_cast<std::size_t>(outputDimension()))
        throw std::invalid_argument("BV::Math::Operator: span sizes differ from the dimensions");
}

template <class T>
void Operator<T>::checkSubrange(std::span<T const> input, std::span<T> output, int first) const {
    if (input.size() != static_cast<std::size_t>(inputDimension()) || first < 0 ||
        static_cast<std::size_t>(first) + output.size() > static_cast<std::size_t>(outputDimension()))
        throw std::invalid_argument("BV::Math::Operator: subrange outside the output");
}

template class Operator<float>;
template class Operator<double>;
template class Operator<Point<float>>;

}  // namespace BV::Math
