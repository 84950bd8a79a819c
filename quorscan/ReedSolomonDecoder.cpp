#include "quorscan/ReedSolomonDecoder.h"

#include "quorscan/Exception.h"

#include <algorithm>
#include <utility>

namespace quorscan {

ReedSolomonDecoder::ReedSolomonDecoder(Ref<GenericGF> field) : field_(field) {}

ReedSolomonDecoder::~ReedSolomonDecoder() = default;

bool ReedSolomonDecoder::computeSyndromes(const GenericGFPoly& poly, ArrayRef<int> syndromes, int twoS) {
    bool noError = true;
    for (int i = 0; i < twoS; ++i) {
        const int value = poly.evaluateAt(field_->exp(i + field_->getGeneratorBase()));
        syndromes[twoS - 1 - i] = value;
        if (value != 0)
            noError = false;
    }
    return noError;
}

// Corrects a copy of the word and writes it back only once it is a code word:
// a word beyond the code's reach may yield a locator whose corrections leave
// it wrong, which would otherwise pass as corrected.
void ReedSolomonDecoder::decode(ArrayRef<int> received, int twoS) {
    if (twoS < 0)
        throw IllegalArgumentException("invalid parameter");
    const Ref<GenericGFPoly> poly(new GenericGFPoly(*field_, received));
    if (twoS == 0)
        return;
    ArrayRef<int> syndromeCoefficients(twoS);
    if (computeSyndromes(*poly, syndromeCoefficients, twoS))
        return;
    Ref<GenericGFPoly> syndrome(new GenericGFPoly(*field_, syndromeCoefficients));
    const std::vector<Ref<GenericGFPoly>> sigmaOmega =
        runEuclideanAlgorithm(field_->buildMonomial(twoS, 1), syndrome, twoS);
    const ArrayRef<int> errorLocations = findErrorLocations(sigmaOmega[0]);
    const ArrayRef<int> errorMagnitudes = findErrorMagnitudes(sigmaOmega[1], errorLocations);

    const int n = received.size();
    ArrayRef<int> corrected(n);
    std::copy(received.values().begin(), received.values().end(), corrected.values().begin());
    for (int i = 0; i < errorLocations.size(); ++i) {
        const int position = n - 1 - field_->log(errorLocations[i]);
        if (position < 0)
            throw ReedSolomonException("Bad error location");
        corrected[position] = GenericGF::addOrSubtract(corrected[position], errorMagnitudes[i]);
    }
    const Ref<GenericGFPoly> correctedPoly(new GenericGFPoly(*field_, corrected));
    ArrayRef<int> remaining(twoS);
    if (!computeSyndromes(*correctedPoly, remaining, twoS))
        throw ReedSolomonException("Word not correctable");
    std::copy(corrected.values().begin(), corrected.values().end(), received.values().begin());
}

std::vector<Ref<GenericGFPoly>> ReedSolomonDecoder::runEuclideanAlgorithm(Ref<GenericGFPoly> a, Ref<GenericGFPoly> b,
                                                                          int R) {
    if (a->getDegree() < b->getDegree())
        std::swap(a, b);
    Ref<GenericGFPoly> rLast = a;
    Ref<GenericGFPoly> r = b;
    Ref<GenericGFPoly> tLast = field_->getZero();
    Ref<GenericGFPoly> t = field_->getOne();

    while (r->getDegree() >= R / 2) {
        Ref<GenericGFPoly> rLastLast = rLast;
        Ref<GenericGFPoly> tLastLast = tLast;
        rLast = r;
        tLast = t;
        if (rLast->isZero())
            throw ReedSolomonException("r_{i-1} was zero");
        r = rLastLast;
        Ref<GenericGFPoly> q = field_->getZero();
        const int denominatorLeadingTerm = rLast->getCoefficient(rLast->getDegree());
        const int dltInverse = field_->inverse(denominatorLeadingTerm);
        while (r->getDegree() >= rLast->getDegree() && !r->isZero()) {
            const int degreeDiff = r->getDegree() - rLast->getDegree();
            const int scale = field_->multiply(r->getCoefficient(r->getDegree()), dltInverse);
            q = q->addOrSubtract(field_->buildMonomial(degreeDiff, scale));
            r = r->addOrSubtract(rLast->multiplyByMonomial(degreeDiff, scale));
        }
        t = q->multiply(tLast)->addOrSubtract(tLastLast);
        if (r->getDegree() >= rLast->getDegree())
            throw IllegalStateException("Division algorithm failed to reduce polynomial?");
    }

    const int sigmaTildeAtZero = t->getCoefficient(0);
    if (sigmaTildeAtZero == 0)
        throw ReedSolomonException("sigmaTilde(0) was zero");
    const int inverse = field_->inverse(sigmaTildeAtZero);
    return {t->multiply(inverse), r->multiply(inverse)};
}

ArrayRef<int> ReedSolomonDecoder::findErrorLocations(Ref<GenericGFPoly> errorLocator) {
    const int numErrors = errorLocator->getDegree();
    if (numErrors == 1) {
        ArrayRef<int> result(1);
        result[0] = errorLocator->getCoefficient(1);
        return result;
    }
    ArrayRef<int> result(numErrors);
    int found = 0;
    for (int i = 1; i < field_->getSize() && found < numErrors; ++i) {
        if (errorLocator->evaluateAt(i) == 0)
            result[found++] = field_->inverse(i);
    }
    if (found != numErrors)
        throw ReedSolomonException("Error locator degree does not match number of roots");
    return result;
}

ArrayRef<int> ReedSolomonDecoder::findErrorMagnitudes(Ref<GenericGFPoly> errorEvaluator, ArrayRef<int> errorLocations) {
    const int s = errorLocations.size();
    ArrayRef<int> result(s);
    for (int i = 0; i < s; ++i) {
        const int xiInverse = field_->inverse(errorLocations[i]);
        int denominator = 1;
        for (int j = 0; j < s; ++j) {
            if (i != j) {
                const int term = field_->multiply(errorLocations[j], xiInverse);
                const int termPlus1 = (term & 0x1) == 0 ? term | 1 : term & ~1;
                denominator = field_->multiply(denominator, termPlus1);
            }
        }
        result[i] = field_->multiply(errorEvaluator->evaluateAt(xiInverse), field_->inverse(denominator));
        if (field_->getGeneratorBase() != 0)
            result[i] = field_->multiply(result[i], xiInverse);
    }
    return result;
}

}  // namespace quorscan
