#pragma once
// GF(2^m) with alpha = 2 as generator. The tables are built at construction,
// so a field shared by scanners on several threads is only ever read.

#include <vector>

#include "quorscan/Counted.h"

namespace quorscan {

class GenericGFPoly;

class GenericGF : public Counted {
public:
    // Primitive polynomial as a bit mask with the x^m term (0x13 is x^4 + x + 1).
    GenericGF(int primitive, int size, int generatorBase);
    ~GenericGF() override;

    // The 10x10 code's field: primitive 0x13, size 16, generator base 1.
    static Ref<GenericGF> QUORCODE_4;
    // The same parameters, a field of its own; unused by the scanner.
    static Ref<GenericGF> EXAMPLE_4;

    void initialize();
    void checkInit();

    Ref<GenericGFPoly> getZero();
    Ref<GenericGFPoly> getOne();
    Ref<GenericGFPoly> buildMonomial(int degree, int coefficient);
    static int addOrSubtract(int a, int b) { return a ^ b; }
    int exp(int a);
    int log(int a);
    int inverse(int a);
    int multiply(int a, int b);
    int getSize() const { return size_; }
    int getGeneratorBase() const { return generatorBase_; }

private:
    void checkElement(int a) const;

    std::vector<int> expTable_;
    std::vector<int> logTable_;
    Ref<GenericGFPoly> zero_;
    Ref<GenericGFPoly> one_;
    int size_;
    int primitive_;
    int generatorBase_;
    bool initialized_ = false;
};

}  // namespace quorscan
