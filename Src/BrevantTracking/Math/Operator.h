#pragma once
// Vector operators of the package's models: a map from one vector of T to another.
// Handle classes: the virtual operations reach the object's own class through
// Polymorphic<Operator<T>>. The base is abstract: holders keep a Polymorphic.

#include <span>

#include "Src/BrevantTracking/Data/Object.h"
#include "Src/BrevantTracking/Utilities/ParseHelper.h"

namespace BV::Math {

template <class T>
class Operator : public Object {
    BV_OBJECT_HANDLE(Operator, Object)

public:
    virtual int inputDimension() const = 0;
    virtual int outputDimension() const = 0;
    // Throws std::invalid_argument when the spans do not match the dimensions.
    virtual void evaluate(std::span<T const> input, std::span<T> output) const = 0;
    // Output rows first .. first + output.size() - 1.
    virtual void evaluateSubrange(std::span<T const> input, std::span<T> output, int first) const;

protected:
    Operator() = default;
    void checkSpans(std::span<T const> input, std::span<T> output) const;
    void checkSubrange(std::span<T const> input, std::span<T> output, int first) const;
};

extern template class Operator<float>;
extern template class Operator<double>;
extern template class Operator<Point<float>>;

}  // namespace BV::Math
