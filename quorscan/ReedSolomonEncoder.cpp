/*
 * Computes check symbols as the remainder of the data polynomial, shifted up by ecCount places,
 * divided by a generator polynomial. encode gets that divisor from buildGenerator, which extends a
 * cache that starts with the constant one, so that a generator's index is its degree.
 */
#include "quorscan/ReedSolomonEncoder.h"

#include "quorscan/Exception.h"

namespace quorscan {

ReedSolomonEncoder::ReedSolomonEncoder(Ref<GenericGF> field) : field_(field) {
    cachedGenerators_.push_back(field_->getOne());
}

Ref<GenericGFPoly> ReedSolomonEncoder::buildGenerator(int degree) {
    if (degree < 0)
        throw IllegalArgumentException("Degree must be non-negative");
    if (degree >= static_cast<int>(cachedGenerators_.size())) {
        Ref<GenericGFPoly> last = cachedGenerators_.back();
        // Each step adds one factor to the last product: on a fresh cache, degree 3 multiplies in
        // the powers base, base + 1 and base + 2, and stores all three products.
        for (int d = static_cast<int>(cachedGenerators_.size()); d <= degree; ++d) {
            ArrayRef<int> factor(2);
            factor[0] = 1;
            factor[1] = field_->exp(d - 1 + field_->getGeneratorBase());
            Ref<GenericGFPoly> next = last->multiply(Ref<GenericGFPoly>(new GenericGFPoly(*field_, factor)));
            cachedGenerators_.push_back(next);
            last = next;
        }
    }
    return cachedGenerators_[static_cast<std::size_t>(degree)];
}

void ReedSolomonEncoder::encode(ArrayRef<int> word, int ecCount) {
    if (ecCount == 0)
        throw IllegalArgumentException("No error correction bytes");
    if (ecCount < 0)
        throw IllegalArgumentException("invalid parameter");
    const int dataCount = word.size() - ecCount;
    if (dataCount <= 0)
        throw IllegalArgumentException("No data bytes provided");
    Ref<GenericGFPoly> generator = buildGenerator(ecCount);
    ArrayRef<int> infoCoefficients(dataCount);
    for (int i = 0; i < dataCount; ++i)
        infoCoefficients[i] = word[i];
    Ref<GenericGFPoly> info(new GenericGFPoly(*field_, infoCoefficients));
    info = info->multiplyByMonomial(ecCount, 1);
    ArrayRef<int> checks = info->divide(generator)[1].getCoefficients();
    // The remainder can have fewer than ecCount coefficients. With ecCount 5 and three
    // coefficients, two zeros go first, which keeps the lowest-order coefficient in the last
    // entry.
    const int zeroCount = ecCount - checks.size();
    for (int i = 0; i < zeroCount; ++i)
        word[dataCount + i] = 0;
    for (int i = 0; i < checks.size(); ++i)
        word[dataCount + zeroCount + i] = checks[i];
}

}  // namespace quorscan
