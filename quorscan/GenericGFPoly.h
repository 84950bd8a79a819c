#pragma once
// An immutable polynomial over a GenericGF, highest degree first. The field is
// not counted: it must outlive its polynomials.

#include "quorscan/Array.h"
#include "quorscan/Counted.h"

namespace quorscan {

class GenericGF;

class GenericGFPoly : public Counted {
public:
    GenericGFPoly(GenericGF& field, ArrayRef<int> coefficients);
    // A copy shares the coefficients; copies held by value (divide's pair)
    // have a count of their own that nothing uses.
    GenericGFPoly(const GenericGFPoly&) = default;
    GenericGFPoly& operator=(const GenericGFPoly&) = delete;
    ~GenericGFPoly() override;

    ArrayRef<int> getCoefficients() const { return coefficients_; }
    int getDegree() const { return coefficients_.size() - 1; }
    bool isZero() const { return coefficients_[0] == 0; }
    // The coefficient of x^degree; "invalid parameter" outside 0 ... getDegree().
    int getCoefficient(int degree) const;
    int evaluateAt(int a) const;
    GenericGF& field() const { return field_; }

    Ref<GenericGFPoly> addOrSubtract(Ref<GenericGFPoly> other);
    Ref<GenericGFPoly> multiply(Ref<GenericGFPoly> other);
    Ref<GenericGFPoly> multiply(int scalar);
    Ref<GenericGFPoly> multiplyByMonomial(int degree, int coefficient);
    // Quotient, then remainder, as copies sharing their coefficients.
    ArrayRef<GenericGFPoly> divide(Ref<GenericGFPoly> other);

private:
    void checkSameField(const GenericGFPoly& other) const;

    GenericGF& field_;
    ArrayRef<int> coefficients_;
};

}  // namespace quorscan
