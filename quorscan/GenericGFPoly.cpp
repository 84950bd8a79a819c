#include "quorscan/GenericGFPoly.h"

#include "quorscan/Exception.h"
#include "quorscan/GenericGF.h"

namespace quorscan {

GenericGFPoly::GenericGFPoly(GenericGF& field, ArrayRef<int> coefficients) : field_(field) {
    const int n = coefficients.size();
    if (n == 0)
        throw IllegalArgumentException("need coefficients");
    if (n > 1 && coefficients[0] == 0) {
        int first = 1;
        while (first < n && coefficients[first] == 0)
            ++first;
        if (first == n) {
            coefficients_ = field.getZero()->getCoefficients();
        } else {
            ArrayRef<int> stripped(n - first);
            for (int i = 0; i < n - first; ++i)
                stripped[i] = coefficients[first + i];
            coefficients_ = stripped;
        }
    } else {
        coefficients_ = coefficients;
    }
}

GenericGFPoly::~GenericGFPoly() = default;

int GenericGFPoly::getCoefficient(int degree) const {
    if (degree < 0 || degree > getDegree())
        throw IllegalArgumentException("invalid parameter");
    return coefficients_[coefficients_.size() - 1 - degree];
}

int GenericGFPoly::evaluateAt(int a) const {
    const int n = coefficients_.size();
    if (a == 0)
        return coefficients_[n - 1];
    if (a == 1) {
        int result = 0;
        for (int i = 0; i < n; ++i)
            result = GenericGF::addOrSubtract(result, coefficients_[i]);
        return result;
    }
    int result = coefficients_[0];
    for (int i = 1; i < n; ++i)
        result = GenericGF::addOrSubtract(field_.multiply(a, result), coefficients_[i]);
    return result;
}

void GenericGFPoly::checkSameField(const GenericGFPoly& other) const {
    if (&field_ != &other.field_)
        throw IllegalArgumentException("GenericGFPolys do not have same GenericGF field");
}

Ref<GenericGFPoly> GenericGFPoly::addOrSubtract(Ref<GenericGFPoly> other) {
    checkSameField(*other);
    if (isZero())
        return other;
    if (other->isZero())
        return Ref<GenericGFPoly>(this);
    ArrayRef<int> smaller = coefficients_;
    ArrayRef<int> larger = other->coefficients_;
    if (smaller.size() > larger.size())
        std::swap(smaller, larger);
    const int difference = larger.size() - smaller.size();
    ArrayRef<int> sum(larger.size());
    for (int i = 0; i < difference; ++i)
        sum[i] = larger[i];
    for (int i = difference; i < larger.size(); ++i)
        sum[i] = GenericGF::addOrSubtract(smaller[i - difference], larger[i]);
    return Ref<GenericGFPoly>(new GenericGFPoly(field_, sum));
}

Ref<GenericGFPoly> GenericGFPoly::multiply(Ref<GenericGFPoly> other) {
    checkSameField(*other);
    if (isZero() || other->isZero())
        return field_.getZero();
    const ArrayRef<int>& a = coefficients_;
    const ArrayRef<int>& b = other->coefficients_;
    ArrayRef<int> product(a.size() + b.size() - 1);
    for (int i = 0; i < a.size(); ++i) {
        const int ai = a[i];
        for (int j = 0; j < b.size(); ++j)
            product[i + j] = GenericGF::addOrSubtract(product[i + j], field_.multiply(ai, b[j]));
    }
    return Ref<GenericGFPoly>(new GenericGFPoly(field_, product));
}

Ref<GenericGFPoly> GenericGFPoly::multiply(int scalar) {
    if (scalar == 0)
        return field_.getZero();
    if (scalar == 1)
        return Ref<GenericGFPoly>(this);
    const int n = coefficients_.size();
    ArrayRef<int> product(n);
    for (int i = 0; i < n; ++i)
        product[i] = field_.multiply(coefficients_[i], scalar);
    return Ref<GenericGFPoly>(new GenericGFPoly(field_, product));
}

Ref<GenericGFPoly> GenericGFPoly::multiplyByMonomial(int degree, int coefficient) {
    if (degree < 0)
        throw IllegalArgumentException("degree must not be less then 0");
    if (coefficient == 0)
        return field_.getZero();
    const int n = coefficients_.size();
    ArrayRef<int> product(n + degree);
    for (int i = 0; i < n; ++i)
        product[i] = field_.multiply(coefficients_[i], coefficient);
    return Ref<GenericGFPoly>(new GenericGFPoly(field_, product));
}

ArrayRef<GenericGFPoly> GenericGFPoly::divide(Ref<GenericGFPoly> other) {
    checkSameField(*other);
    if (other->isZero())
        throw IllegalArgumentException("divide by 0");
    Ref<GenericGFPoly> quotient = field_.getZero();
    Ref<GenericGFPoly> remainder(this);
    const int inverseLeading = field_.inverse(other->getCoefficient(other->getDegree()));
    while (remainder->getDegree() >= other->getDegree() && !remainder->isZero()) {
        const int difference = remainder->getDegree() - other->getDegree();
        const int scale = field_.multiply(remainder->getCoefficient(remainder->getDegree()), inverseLeading);
        Ref<GenericGFPoly> term = other->multiplyByMonomial(difference, scale);
        quotient = quotient->addOrSubtract(field_.buildMonomial(difference, scale));
        remainder = remainder->addOrSubtract(term);
    }
    const GenericGFPoly pair[2] = {*quotient, *remainder};
    return ArrayRef<GenericGFPoly>(pair, 2);
}

}  // namespace quorscan
