#pragma once
// Reed-Solomon decoding in place: Euclidean algorithm, Chien search, Forney.
// A word is changed only when it decodes to a code word; anything else throws
// and leaves it as it was.

#include <vector>

#include "quorscan/Array.h"
#include "quorscan/GenericGF.h"
#include "quorscan/GenericGFPoly.h"

namespace quorscan {

class ReedSolomonDecoder {
public:
    explicit ReedSolomonDecoder(Ref<GenericGF> field);
    ~ReedSolomonDecoder();

    // twoS is the number of check symbols; up to twoS / 2 wrong symbols are corrected.
    void decode(ArrayRef<int> received, int twoS);

    // The error locator sigma, then the error evaluator omega.
    std::vector<Ref<GenericGFPoly>> runEuclideanAlgorithm(Ref<GenericGFPoly> a, Ref<GenericGFPoly> b, int R);
    ArrayRef<int> findErrorLocations(Ref<GenericGFPoly> errorLocator);
    ArrayRef<int> findErrorMagnitudes(Ref<GenericGFPoly> errorEvaluator, ArrayRef<int> errorLocations);

private:
    // Fills syndromes (twoS entries, S_i at index twoS - 1 - i); true when all are zero.
    bool computeSyndromes(const GenericGFPoly& poly, ArrayRef<int> syndromes, int twoS);

    Ref<GenericGF> field_;
};

}  // namespace quorscan
