#pragma once
// Systematic Reed-Solomon encoding: data symbols first, check symbols last.

#include <vector>

#include "quorscan/Array.h"
#include "quorscan/GenericGF.h"
#include "quorscan/GenericGFPoly.h"

namespace quorscan {

class ReedSolomonEncoder {
public:
    explicit ReedSolomonEncoder(Ref<GenericGF> field);

    // The product of (x + alpha^(k + base)) for k = 0 ... degree - 1; cached per degree.
    Ref<GenericGFPoly> buildGenerator(int degree);
    // Writes ecCount check symbols into the last entries of word, in place.
    void encode(ArrayRef<int> word, int ecCount);

private:
    Ref<GenericGF> field_;
    std::vector<Ref<GenericGFPoly>> cachedGenerators_;
};

}  // namespace quorscan
