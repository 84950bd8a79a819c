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

namespace {

// Fields of up to 2^8 elements: words, syndromes and polynomials fit on the stack.
constexpr int MAX_FIELD_SIZE = 256;

// A polynomial over the field: c[k] is the coefficient of x^k. The zero
// polynomial has degree 0 and c[0] = 0, as GenericGFPoly has it.
struct Poly {
    int c[MAX_FIELD_SIZE];
    int degree;

    bool isZero() const { return degree == 0 && c[0] == 0; }
    void setMonomial(int d, int coefficient) {
        for (int k = 0; k <= d; ++k)
            c[k] = 0;
        c[d] = coefficient;
        degree = coefficient == 0 ? 0 : d;
    }
    void trim() {
        while (degree > 0 && c[degree] == 0)
            --degree;
    }
};

// Table arithmetic of one field, inlined.
struct Arithmetic {
    const int* exp;
    const int* log;
    int order;  // size - 1

    int multiply(int a, int b) const {
        if (a == 0 || b == 0)
            return 0;
        const int sum = log[a] + log[b];
        return exp[sum >= order ? sum - order : sum];
    }
    int inverse(int a) const { return exp[order - log[a]]; }
    int evaluate(const Poly& p, int a) const {
        int result = p.c[p.degree];
        for (int k = p.degree - 1; k >= 0; --k)
            result = multiply(a, result) ^ p.c[k];
        return result;
    }
};

// Syndromes S_i = received(alpha^(i + base)) of a word (highest power first) as
// the polynomial sum S_i x^i; true when all are zero.
bool syndromesOf(const Arithmetic& f, const int* word, int n, int twoS, int base, Poly& syndrome) {
    bool noError = true;
    for (int i = 0; i < twoS; ++i) {
        const int a = f.exp[i + base];
        int value = word[0];
        for (int j = 1; j < n; ++j)
            value = f.multiply(a, value) ^ word[j];
        syndrome.c[i] = value;
        noError = noError && value == 0;
    }
    syndrome.degree = twoS - 1;
    syndrome.trim();
    return noError;
}

}  // namespace

// The Euclidean algorithm, Chien search and Forney's formula on stack arrays:
// the same steps and refusals as runEuclideanAlgorithm, findErrorLocations and
// findErrorMagnitudes, without a polynomial on the heap.
void ReedSolomonDecoder::decode(ArrayRef<int> received, int twoS) {
    if (twoS < 0)
        throw IllegalArgumentException("invalid parameter");
    const int n = received.size();
    if (n == 0)
        throw IllegalArgumentException("need coefficients");
    if (twoS == 0)
        return;
    const int size = field_->getSize();
    const int base = field_->getGeneratorBase();
    if (size > MAX_FIELD_SIZE || n > MAX_FIELD_SIZE || twoS + 1 > MAX_FIELD_SIZE || twoS - 1 + base >= size)
        throw IllegalArgumentException("invalid parameter");
    const Arithmetic f{field_->expTable().data(), field_->logTable().data(), size - 1};
    int word[MAX_FIELD_SIZE];
    for (int i = 0; i < n; ++i) {
        word[i] = received[i];
        if (word[i] < 0 || word[i] >= size)
            throw IllegalArgumentException("invalid parameter");
    }

    Poly a, b, c, d, q;
    if (syndromesOf(f, word, n, twoS, base, b))
        return;
    int syndromes[MAX_FIELD_SIZE];
    for (int i = 0; i < twoS; ++i)
        syndromes[i] = i <= b.degree ? b.c[i] : 0;

    // Euclid on x^twoS and the syndrome polynomial until the remainder's
    // degree falls below twoS / 2.
    Poly* rLast = &a;
    Poly* r = &b;
    Poly* tLast = &c;
    Poly* t = &d;
    rLast->setMonomial(twoS, 1);
    tLast->setMonomial(0, 0);
    t->setMonomial(0, 1);
    while (r->degree >= twoS / 2) {
        // (rLastLast, rLast) = (rLast, r); the new r starts as rLastLast.
        std::swap(rLast, r);
        std::swap(tLast, t);
        if (rLast->isZero())
            throw ReedSolomonException("r_{i-1} was zero");
        q.setMonomial(0, 0);
        const int dltInverse = f.inverse(rLast->c[rLast->degree]);
        while (r->degree >= rLast->degree && !r->isZero()) {
            const int degreeDiff = r->degree - rLast->degree;
            const int scale = f.multiply(r->c[r->degree], dltInverse);
            if (scale != 0) {
                if (degreeDiff > q.degree) {
                    for (int k = q.degree + 1; k <= degreeDiff; ++k)
                        q.c[k] = 0;
                    q.degree = degreeDiff;
                }
                q.c[degreeDiff] ^= scale;
                q.trim();
                for (int k = 0; k <= rLast->degree; ++k)
                    r->c[k + degreeDiff] ^= f.multiply(rLast->c[k], scale);
            }
            r->trim();
        }
        // t = q * tLast + tLastLast, with tLastLast now in t.
        Poly& next = *t;
        const int degree = std::max(q.degree + tLast->degree, next.degree);
        for (int k = next.degree + 1; k <= degree; ++k)
            next.c[k] = 0;
        for (int i = 0; i <= q.degree; ++i) {
            if (q.c[i] == 0)
                continue;
            for (int j = 0; j <= tLast->degree; ++j)
                next.c[i + j] ^= f.multiply(q.c[i], tLast->c[j]);
        }
        next.degree = degree;
        next.trim();
        if (r->degree >= rLast->degree)
            throw IllegalStateException("Division algorithm failed to reduce polynomial?");
    }
    if (t->c[0] == 0)
        throw ReedSolomonException("sigmaTilde(0) was zero");
    const int inverse = f.inverse(t->c[0]);
    Poly& sigma = *t;
    Poly& omega = *r;
    for (int k = 0; k <= sigma.degree; ++k)
        sigma.c[k] = f.multiply(sigma.c[k], inverse);
    for (int k = 0; k <= omega.degree; ++k)
        omega.c[k] = f.multiply(omega.c[k], inverse);
    omega.trim();

    // Chien search: the locations are the inverses of the locator's roots.
    const int numErrors = sigma.degree;
    int locations[MAX_FIELD_SIZE];
    int found = 0;
    if (numErrors == 1) {
        locations[found++] = sigma.c[1];
    } else {
        for (int i = 1; i < size && found < numErrors; ++i) {
            if (f.evaluate(sigma, i) == 0)
                locations[found++] = f.inverse(i);
        }
        if (found != numErrors)
            throw ReedSolomonException("Error locator degree does not match number of roots");
    }

    // Forney, on a copy kept only when it is a code word.
    for (int i = 0; i < found; ++i) {
        const int xiInverse = f.inverse(locations[i]);
        int denominator = 1;
        for (int j = 0; j < found; ++j) {
            if (i != j) {
                const int term = f.multiply(locations[j], xiInverse);
                const int termPlus1 = (term & 0x1) == 0 ? term | 1 : term & ~1;
                denominator = f.multiply(denominator, termPlus1);
            }
        }
        int magnitude = f.multiply(f.evaluate(omega, xiInverse), f.inverse(denominator));
        if (base != 0)
            magnitude = f.multiply(magnitude, xiInverse);
        const int position = n - 1 - f.log[locations[i]];
        if (position < 0)
            throw ReedSolomonException("Bad error location");
        word[position] ^= magnitude;
        // The correction's share of each syndrome: magnitude * X^(i + base), X = alpha^power.
        const int power = f.log[locations[i]];
        for (int k = 0; k < twoS; ++k)
            syndromes[k] ^= f.multiply(magnitude, f.exp[(power * (k + base)) % f.order]);
    }
    for (int k = 0; k < twoS; ++k) {
        if (syndromes[k] != 0)
            throw ReedSolomonException("Word not correctable");
    }
    for (int i = 0; i < n; ++i)
        received[i] = word[i];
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
