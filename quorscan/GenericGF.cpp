#include "quorscan/GenericGF.h"

#include "quorscan/Exception.h"
#include "quorscan/GenericGFPoly.h"

namespace quorscan {

Ref<GenericGF> GenericGF::QUORCODE_4(new GenericGF(0x13, 16, 1));
Ref<GenericGF> GenericGF::EXAMPLE_4(new GenericGF(0x13, 16, 1));

GenericGF::GenericGF(int primitive, int size, int generatorBase)
    : size_(size), primitive_(primitive), generatorBase_(generatorBase) {
    initialize();
}

GenericGF::~GenericGF() = default;

void GenericGF::initialize() {
    if (size_ < 2 || (size_ & (size_ - 1)) != 0)
        throw IllegalArgumentException("invalid parameter");
    expTable_.assign(static_cast<std::size_t>(size_), 0);
    logTable_.assign(static_cast<std::size_t>(size_), 0);
    int x = 1;
    for (int i = 0; i < size_; ++i) {
        expTable_[static_cast<std::size_t>(i)] = x;
        x <<= 1;
        if (x >= size_)
            x = (x ^ primitive_) & (size_ - 1);
    }
    for (int i = 0; i < size_ - 1; ++i)
        logTable_[static_cast<std::size_t>(expTable_[static_cast<std::size_t>(i)])] = i;
    ArrayRef<int> zeroCoefficients(1);
    zeroCoefficients[0] = 0;
    zero_ = new GenericGFPoly(*this, zeroCoefficients);
    ArrayRef<int> oneCoefficients(1);
    oneCoefficients[0] = 1;
    one_ = new GenericGFPoly(*this, oneCoefficients);
    initialized_ = true;
}

void GenericGF::checkInit() {
    if (!initialized_)
        initialize();
}

Ref<GenericGFPoly> GenericGF::getZero() {
    checkInit();
    return zero_;
}

Ref<GenericGFPoly> GenericGF::getOne() {
    checkInit();
    return one_;
}

Ref<GenericGFPoly> GenericGF::buildMonomial(int degree, int coefficient) {
    checkInit();
    if (degree < 0)
        throw IllegalArgumentException("Degree must be non-negative");
    if (coefficient == 0)
        return zero_;
    ArrayRef<int> coefficients(degree + 1);
    coefficients[0] = coefficient;
    return Ref<GenericGFPoly>(new GenericGFPoly(*this, coefficients));
}

void GenericGF::checkElement(int a) const {
    if (a < 0 || a >= size_)
        throw IllegalArgumentException("invalid parameter");
}

int GenericGF::exp(int a) {
    checkInit();
    checkElement(a);
    return expTable_[static_cast<std::size_t>(a)];
}

int GenericGF::log(int a) {
    checkInit();
    if (a == 0)
        throw IllegalArgumentException("cannot give log(0)");
    checkElement(a);
    return logTable_[static_cast<std::size_t>(a)];
}

int GenericGF::inverse(int a) {
    checkInit();
    if (a == 0)
        throw IllegalArgumentException("Cannot calculate the inverse of 0");
    checkElement(a);
    return expTable_[static_cast<std::size_t>(size_ - 1 - logTable_[static_cast<std::size_t>(a)])];
}

int GenericGF::multiply(int a, int b) {
    checkInit();
    if (a == 0 || b == 0)
        return 0;
    checkElement(a);
    checkElement(b);
    const int sum = logTable_[static_cast<std::size_t>(a)] + logTable_[static_cast<std::size_t>(b)];
    return expTable_[static_cast<std::size_t>(sum % (size_ - 1))];
}

}  // namespace quorscan
