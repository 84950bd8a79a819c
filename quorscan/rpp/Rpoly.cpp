/*
 * Peels zeros off a real polynomial one or two at a time, dividing each find out until a linear or
 * quadratic rest is solved directly. The work arrays live on the stacks of rpoly_ak1 and
 * Fxshfr_ak1 and are lent to the stages by pointer. Fxshfr_ak1 hands promising estimates to
 * QuadIT_ak1 or RealIT_ak1; when NZ comes back positive, qp already holds the quotient. Order
 * matters within a step: QuadSD_ak1 divides p, calcSC_ak1 divides K and picks a scaling, nextK_ak1
 * uses both, and calcSC_ak1 must run again before newest_ak1.
 */
#include "quorscan/rpp/Rpoly.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int MDP1 = RPOLY_MAXDEGREE + 1;
constexpr double ETA = DBL_EPSILON;
// This is 2^-970. Scaling moves the smallest nonzero coefficient towards it, which leaves headroom
// against overflow while a relative rounding step of that coefficient is still a normal number.
constexpr double LO = DBL_MIN / DBL_EPSILON;
constexpr double LN2 = 0.6931471805599453;
constexpr double COS94 = -0.06975647374412534;
constexpr double SIN94 = 0.9975640502598242;

void say(const char* message) { std::printf("\n%s\n", message); }

}  // namespace

// op needs *Degree + 1 values, zeror and zeroi room for *Degree. *Degree keeps its entry value
// while N falls, so *Degree - N is both the number of zeros stored and the next free slot.
void rpoly_ak1(const double op[], int* Degree, double zeror[], double zeroi[]) {
    double K[MDP1], p[MDP1], pt[MDP1], qp[MDP1], temp[MDP1];
    int N = *Degree;
    if (N > RPOLY_MAXDEGREE) {
        say("The entered Degree is greater than MAXDEGREE. Exiting rpoly. No further action taken.");
        *Degree = -1;
        return;
    }
    if (N < 0) {
        *Degree = 0;
        return;
    }
    if (op[0] == 0.0) {
        say("The leading coefficient is zero. No further action taken. Program terminated.");
        *Degree = 0;
        return;
    }

    // Zeros at the origin.
    while (op[N] == 0.0) {
        // For op = {1, 0, 0} slots 0 and 1 are filled and N ends at 0. The loop cannot run past
        // the front, because op[0] was checked to be nonzero.
        const int j = *Degree - N;
        zeror[j] = 0.0;
        zeroi[j] = 0.0;
        --N;
    }
    std::memcpy(p, op, sizeof(double) * static_cast<std::size_t>(N + 1));
    if (N < 1)
        return;

    // The start direction is -45 degrees, so the first shift lies at 49 degrees. The direction
    // carries over from one deflation to the next instead of starting again.
    double xx = 0.7071067811865476;
    double yy = -xx;
    while (N >= 3) {
        int NN = N + 1;

        // Scale the coefficients by a power of two.
        double moduliMax = 0.0;
        double moduliMin = DBL_MAX;
        for (int i = 0; i < NN; ++i) {
            const double x = std::fabs(p[i]);
            if (x > moduliMax)
                moduliMax = x;
            if (x != 0.0 && x < moduliMin)
                moduliMin = x;
        }
        // With coefficients 1, -6, 11, -6, sc is 2^-970 and l becomes -969. A common factor leaves
        // the zeros alone, and a power of two adds no rounding error unless a value leaves the
        // normal range.
        double sc = LO / moduliMin;
        if ((sc <= 1.0 && moduliMax >= 10.0) || (sc > 1.0 && DBL_MAX / sc >= moduliMax)) {
            // The quotient can underflow to 0 when the smallest modulus is huge, and log(0) would
            // make the cast below undefined.
            sc = sc == 0.0 ? DBL_MIN : sc;
            const int l = static_cast<int>(std::log(sc) / LN2 + 0.5);
            if (std::ldexp(1.0, l) != 1.0) {
                for (int i = 0; i < NN; ++i)
                    p[i] = std::ldexp(p[i], l);
            }
        }

        // Lower bound of the root moduli: Newton on the modulus polynomial.
        for (int i = 0; i < NN; ++i)
            pt[i] = std::fabs(p[i]);
        // With a single negative coefficient the modulus polynomial has exactly one positive zero,
        // and no zero of p is smaller in modulus.
        pt[N] = -std::fabs(p[N]);
        // Both starting guesses lie at or to the right of that zero. For 1, -6, 11, -6 they are
        // 6^(1/3) = 1.82 and 6/11 = 0.545; the smaller is taken and Newton then settles near
        // 0.435, below the true smallest zero 1.
        double x = std::exp((std::log(-pt[N]) - std::log(pt[0])) / N);
        if (pt[N - 1] != 0.0) {
            const double xm = -pt[N] / pt[N - 1];
            x = xm < x ? xm : x;
        }
        for (;;) {
            const double xm = x * 0.1;
            double ff = pt[0];
            for (int i = 1; i < NN; ++i)
                ff = ff * xm + pt[i];
            if (!(ff > 0.0))  // NaN coefficients end the search too
                break;
            x = xm;
        }
        double dx = x;
        while (std::fabs(dx / x) > 0.005) {
            double ff = pt[0];
            double df = ff;
            for (int i = 1; i < N; ++i) {
                ff = x * ff + pt[i];
                df = x * df + ff;
            }
            ff = x * ff + pt[N];
            dx = ff / df;
            x -= dx;
        }
        const double bnd = x;

        // Stage 1: K polynomials without shift.
        const int NM1 = N - 1;
        // K starts as the derivative of p divided by N, one degree lower than p: 1, -6, 11, -6
        // gives 1, -4, 11/3.
        K[0] = p[0];
        for (int i = 1; i < N; ++i)
            K[i] = (N - i) * p[i] / N;
        const double aa = p[N];
        const double bb = p[NM1];
        bool zerok = K[NM1] == 0.0;
        for (int jj = 0; jj < 5; ++jj) {
            if (zerok) {
                for (int j = NM1; j > 0; --j)
                    K[j] = K[j - 1];
                K[0] = 0.0;
                zerok = K[NM1] == 0.0;
            } else {
                // This t cancels the constant term of t * K + p, so dividing by x is just the
                // index shift below. The loop runs downwards because K[j] needs the old K[j - 1].
                // When K's own constant term is negligible, t would blow up, so the other branch
                // divides K alone by x.
                const double t = -aa / K[NM1];
                for (int j = NM1; j > 0; --j)
                    K[j] = t * K[j - 1] + p[j];
                K[0] = p[0];
                zerok = std::fabs(K[NM1]) <= std::fabs(bb) * ETA * 10.0;
            }
        }
        std::memcpy(temp, K, sizeof(double) * static_cast<std::size_t>(N));

        // Stage 2: fixed shifts from a start rotated by 94 degrees each time.
        bool found = false;
        for (int jj = 1; jj <= 20; ++jj) {
            const double xxx = COS94 * xx - SIN94 * yy;
            yy = SIN94 * xx + COS94 * yy;
            xx = xxx;
            const double sr = bnd * xx;
            const double u = -(2 * sr);
            int NZ = 0;
            double lzi = 0.0, lzr = 0.0, szi = 0.0, szr = 0.0;
            // The step limit grows with each new direction, from 20 up to 400. After a failure K
            // is put back from temp, so every direction starts from the same unshifted K.
            Fxshfr_ak1(20 * jj, &NZ, sr, bnd, K, N, p, NN, qp, u, &lzi, &lzr, &szi, &szr);
            if (NZ != 0) {
                const int j = *Degree - N;
                zeror[j] = szr;
                zeroi[j] = szi;
                if (NZ != 1) {
                    zeror[j + 1] = lzr;
                    zeroi[j + 1] = lzi;
                }
                // qp holds the quotient followed by the remainder. Shortening NN first makes the
                // copy take the quotient and drop the remainder.
                NN -= NZ;
                N = NN - 1;
                for (int i = 0; i < NN; ++i)
                    p[i] = qp[i];
                found = true;
                break;
            }
            std::memcpy(K, temp, sizeof(double) * static_cast<std::size_t>(N));
        }
        if (!found) {
            say("Failure. No convergence after 20 shifts. Program terminated.");
            *Degree -= N;
            return;
        }
        if (N == 0)
            return;
    }

    if (N == 1) {
        zeror[*Degree - 1] = -(p[1] / p[0]);
        zeroi[*Degree - 1] = 0.0;
    } else if (N == 2) {
        Quad_ak1(p[0], p[1], p[2], &zeror[*Degree - 2], &zeroi[*Degree - 2], &zeror[*Degree - 1], &zeroi[*Degree - 1]);
    }
}

// Keeps the shift u, v fixed while K evolves, and watches two estimates: the quadratic (ui, vi)
// and the real zero ss. Returns with *NZ at 1 or 2 on success, or 0 after L2 steps.
void Fxshfr_ak1(int L2, int* NZ, double sr, double v, double K[], int N, const double p[], int NN, double qp[],
                double u, double* lzi, double* lzr, double* szi, double* szr) {
    double qk[MDP1], svk[MDP1];
    double a = 0, a1 = 0, a3 = 0, a7 = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0;
    double ui = 0, vi = 0;
    double oss = sr, ovv = v, ots = 1.0, otv = 1.0;
    double betav = 0.25, betas = 0.25;
    int allowLinear = 1;
    *NZ = 0;
    QuadSD_ak1(NN, u, v, p, qp, &a, &b);
    int type = calcSC_ak1(N, a, b, &a1, &a3, &a7, &c, &d, &e, &f, &g, &h, K, u, v, qk);
    for (int j = 0; j < L2; ++j) {
        nextK_ak1(N, type, a, b, a1, &a3, &a7, K, qk, qp);
        type = calcSC_ak1(N, a, b, &a1, &a3, &a7, &c, &d, &e, &f, &g, &h, K, u, v, qk);
        newest_ak1(type, &ui, &vi, a, a1, a3, a7, b, c, d, f, g, h, u, v, K, N, p);
        const double vv = vi;
        const double ss = K[N - 1] != 0.0 ? -p[N] / K[N - 1] : 0.0;
        double tv = 1.0;
        double ts = 1.0;
        if (j != 0 && type != 3) {
            tv = vv != 0.0 ? std::fabs((vv - ovv) / vv) : tv;
            ts = ss != 0.0 ? std::fabs((ss - oss) / ss) : ts;
            // A sequence passes when its relative change shrinks and the product of the last two
            // changes is below the threshold. Changes 0.6 then 0.4 give 0.24 < 0.25 and pass; 0.4
            // then 0.6 count as 1 and fail.
            const double tvv = tv < otv ? tv * otv : 1.0;
            const double tss = ts < ots ? ts * ots : 1.0;
            const bool vpass = tvv < betav;
            const bool spass = tss < betas;
            if (spass || vpass) {
                // One convergence episode: the quadratic iteration, the real
                // iteration, or both, with K restored after each failure.
                std::memcpy(svk, K, sizeof(double) * static_cast<std::size_t>(N));
                double s = ss;
                bool vtry = false;
                bool stry = false;
                enum { QUAD, LINEAR, RESTORE, DONE } step = QUAD;
                // The real iteration goes first when its sequence is the only one passing or
                // converges faster. The flags vtry and stry bound the episode: LINEAR runs at most
                // once and QUAD at most twice.
                if (spass && (!vpass || tss < tvv))
                    step = allowLinear != 0 ? LINEAR : RESTORE;
                while (step != DONE) {
                    if (step == QUAD) {
                        QuadIT_ak1(N, NZ, ui, vi, szr, szi, lzr, lzi, qp, NN, &a, &b, p, qk, &a1, &a3, &a7, &c, &d, &e,
                                   &f, &g, &h, K);
                        if (*NZ > 0)
                            return;
                        allowLinear = 1;
                        vtry = true;
                        // Each failed attempt quarters its threshold, so the next try needs
                        // clearly better convergence, 0.0625 after the first failure.
                        betav *= 0.25;
                        if (stry || !spass) {
                            allowLinear = 0;
                            step = RESTORE;
                        } else {
                            std::memcpy(K, svk, sizeof(double) * static_cast<std::size_t>(N));
                            step = LINEAR;
                        }
                    } else if (step == LINEAR) {
                        RealIT_ak1(&allowLinear, NZ, &s, N, p, NN, qp, szr, szi, K, qk);
                        if (*NZ > 0)
                            return;
                        stry = true;
                        betas *= 0.25;
                        if (allowLinear != 0) {
                            // RealIT_ak1 met a cluster near s, so the quadratic with the double
                            // zero s is tried: s = 3 gives x^2 - 6x + 9.
                            ui = -(s + s);
                            vi = s * s;
                            step = QUAD;
                        } else {
                            step = RESTORE;
                        }
                    } else {
                        std::memcpy(K, svk, sizeof(double) * static_cast<std::size_t>(N));
                        step = vpass && !vtry ? QUAD : DONE;
                    }
                }
                // The trial iterations overwrote qp, a, b and the scaled values with results for
                // their own shifts. They are rebuilt for the fixed u, v before the loop goes on.
                QuadSD_ak1(NN, u, v, p, qp, &a, &b);
                type = calcSC_ak1(N, a, b, &a1, &a3, &a7, &c, &d, &e, &f, &g, &h, K, u, v, qk);
            }
        }
        ovv = vv;
        oss = ss;
        otv = tv;
        ots = ts;
    }
}

// Variable-shift iteration: each pass replaces u, v by the newest estimate. *NZ becomes 2 on
// success and stays 0 otherwise, with K, qp, a and b left changed, so the caller has to restore
// them.
void QuadIT_ak1(int N, int* NZ, double uu, double vv, double* szr, double* szi, double* lzr, double* lzi, double qp[],
                int NN, double* a, double* b, const double p[], double qk[], double* a1, double* a3, double* a7,
                double* c, double* d, double* e, double* f, double* g, double* h, double K[]) {
    bool triedCluster = false;
    double omp = 0.0;
    double relstp = 0.0;
    double u = uu;
    double v = vv;
    int j = 0;
    *NZ = 0;
    for (;;) {
        Quad_ak1(1.0, u, v, szr, szi, lzr, lzi);
        // Roots of moduli differing by more than 1 %: no quadratic factor here.
        if (std::fabs(std::fabs(*szr) - std::fabs(*lzr)) > 0.01 * std::fabs(*lzr))
            return;
        QuadSD_ak1(NN, u, v, p, qp, a, b);
        // QuadSD_ak1 leaves the remainder b(x + u) + a, which at a complex zero z of the quadratic
        // equals a - b * conj(z). mp adds the absolute real and imaginary parts; ee below bounds
        // the rounding error in evaluating p.
        const double mp = std::fabs(-((*szr) * (*b)) + (*a)) + std::fabs((*szi) * (*b));
        const double zm = std::sqrt(std::fabs(v));
        double ee = 2.0 * std::fabs(qp[0]);
        const double t = -((*szr) * (*b));
        for (int i = 1; i < N; ++i)
            ee = ee * zm + std::fabs(qp[i]);
        ee = ee * zm + std::fabs((*a) + t);
        ee = (9.0 * ee + 2.0 * std::fabs(t) - 7.0 * (std::fabs((*a) + t) + zm * std::fabs(*b))) * ETA;
        if (mp <= 20.0 * ee) {
            *NZ = 2;
            return;
        }
        if (j == 20)
            return;
        if (j >= 1 && relstp <= 0.01 && mp >= omp && !triedCluster) {
            // A cluster of zeros: take a step away and refresh K.
            const double r = relstp < ETA ? std::sqrt(ETA) : std::sqrt(relstp);
            u -= u * r;
            v += v * r;
            QuadSD_ak1(NN, u, v, p, qp, a, b);
            for (int i = 0; i < 5; ++i) {
                const int type = calcSC_ak1(N, *a, *b, a1, a3, a7, c, d, e, f, g, h, K, u, v, qk);
                nextK_ak1(N, type, *a, *b, *a1, a3, a7, K, qk, qp);
            }
            triedCluster = true;
            j = 0;
        } else {
            ++j;
        }
        omp = mp;
        int type = calcSC_ak1(N, *a, *b, a1, a3, a7, c, d, e, f, g, h, K, u, v, qk);
        nextK_ak1(N, type, *a, *b, *a1, a3, a7, K, qk, qp);
        // newest_ak1 needs the remainder c, d of the new K, so calcSC_ak1 runs a second time after
        // nextK_ak1.
        type = calcSC_ak1(N, *a, *b, a1, a3, a7, c, d, e, f, g, h, K, u, v, qk);
        double ui = 0.0;
        double vi = 0.0;
        newest_ak1(type, &ui, &vi, *a, *a1, *a3, *a7, *b, *c, *d, *f, *g, *h, u, v, K, N, p);
        // newest_ak1 reports "no estimate" as zeros; stopping here also keeps the division below
        // away from 0.
        if (vi == 0.0)
            return;
        relstp = std::fabs((vi - v) / vi);
        u = ui;
        v = vi;
    }
}

// Variable-shift iteration for one real zero, starting at *sss. *iFlag = 1 with *NZ = 0 asks the
// caller to try a quadratic at the updated *sss; both 0 means it gave up.
void RealIT_ak1(int* iFlag, int* NZ, double* sss, int N, const double p[], int NN, double qp[], double* szr,
                double* szi, double K[], double qk[]) {
    const int nm1 = N - 1;
    double s = *sss;
    double t = 0.0;
    double omp = 0.0;
    int j = 0;
    *iFlag = 0;
    *NZ = 0;
    for (;;) {
        // Horner's scheme yields p(s) in pv and the quotient by x - s in qp, so on acceptance the
        // deflated polynomial is ready.
        double pv = p[0];
        qp[0] = pv;
        for (int i = 1; i < NN; ++i) {
            pv = pv * s + p[i];
            qp[i] = pv;
        }
        const double mp = std::fabs(pv);
        const double ms = std::fabs(s);
        double ee = 0.5 * std::fabs(qp[0]);
        for (int i = 1; i < NN; ++i)
            ee = ee * ms + std::fabs(qp[i]);
        if (mp <= 20.0 * ETA * (2.0 * ee - mp)) {
            *NZ = 1;
            *szr = s;
            *szi = 0.0;
            return;
        }
        if (j == 10)
            return;
        if (j >= 1 && std::fabs(t) <= 0.001 * std::fabs(s - t) && mp > omp) {
            // A cluster of zeros near s: hand it to the quadratic iteration.
            *iFlag = 1;
            *sss = s;
            return;
        }
        ++j;
        omp = mp;
        double kv = K[0];
        qk[0] = kv;
        for (int i = 1; i < N; ++i) {
            kv = kv * s + K[i];
            qk[i] = kv;
        }
        if (std::fabs(kv) > std::fabs(K[nm1]) * 10.0 * ETA) {
            // The new K is (tt * K + p) / (x - s), where tt makes the numerator vanish at s. If
            // K(s) is negligible, the other branch divides K alone.
            const double tt = -(pv / kv);
            K[0] = qp[0];
            for (int i = 1; i < N; ++i)
                K[i] = tt * qk[i - 1] + qp[i];
        } else {
            K[0] = 0.0;
            for (int i = 1; i < N; ++i)
                K[i] = qk[i - 1];
        }
        kv = K[0];
        for (int i = 1; i < N; ++i)
            kv = kv * s + K[i];
        t = std::fabs(kv) > std::fabs(K[nm1]) * 10.0 * ETA ? -(pv / kv) : 0.0;
        s += t;
    }
}

// Divides K by the quadratic, leaving quotient and remainder in qk, c and d, and returns the
// scaling type nextK_ak1 and newest_ak1 expect. Type 3 leaves the remaining outputs unset, and
// both of them ignore those for that type. N must be at least 2.
int calcSC_ak1(int N, double a, double b, double* a1, double* a3, double* a7, double* c, double* d, double* e,
               double* f, double* g, double* h, const double K[], double u, double v, double qk[]) {
    QuadSD_ak1(N, u, v, K, qk, c, d);
    if (std::fabs(*c) <= 100.0 * ETA * std::fabs(K[N - 1]) && std::fabs(*d) <= 100.0 * ETA * std::fabs(K[N - 2]))
        return 3;  // the quadratic is almost a factor of K
    *h = v * b;
    // Dividing by the larger of c and d keeps |f| at most 1: c = 2, d = -4 gives type 2 and f =
    // -0.5. The divisor is nonzero, since c = d = 0 has already returned 3.
    if (std::fabs(*d) >= std::fabs(*c)) {
        *e = a / (*d);
        *f = (*c) / (*d);
        *g = u * b;
        *a3 = (*e) * ((*g) + a) + (*h) * (b / (*d));
        *a1 = (*f) * b - a;
        *a7 = (*h) + ((*f) + u) * a;
        return 2;
    }
    *e = a / (*c);
    *f = (*d) / (*c);
    *g = (*e) * u;
    *a3 = (*e) * a + ((*g) + (*h) / (*c)) * b;
    *a1 = b - (a * ((*d) / (*c)));
    *a7 = (*g) * (*d) + (*h) * (*f) + a;
    return 1;
}

// Computes the next K from the quotients qp and qk. It divides a3 and a7 in the caller's
// variables, so calcSC_ak1 must refresh them before they are used again.
void nextK_ak1(int N, int type, double a, double b, double a1, double* a3, double* a7, double K[], const double qk[],
               const double qp[]) {
    if (type == 3) {
        K[0] = 0.0;
        K[1] = 0.0;
        for (int i = 2; i < N; ++i)
            K[i] = qk[i - 2];
        return;
    }
    const double r = type == 1 ? b : a;
    // a1 is a difference whose leading term is b for type 1 and a for type 2. If nearly everything
    // cancelled, dividing by it would magnify noise, so the unscaled form without the qp[i] term
    // is used.
    if (std::fabs(a1) > 10.0 * ETA * std::fabs(r)) {
        *a7 /= a1;
        *a3 /= a1;
        K[0] = qp[0];
        K[1] = qp[1] - (*a7) * qp[0];
        for (int i = 2; i < N; ++i)
            K[i] = (*a3) * qk[i - 2] - (*a7) * qp[i - 1] + qp[i];
    } else {
        K[0] = 0.0;
        K[1] = -(*a7) * qp[0];
        for (int i = 2; i < N; ++i)
            K[i] = (*a3) * qk[i - 2] - (*a7) * qp[i - 1];
    }
}

// Estimates new quadratic coefficients from p and the latest K without changing either. Zeros in
// both outputs mean no estimate: type 3, or a vanishing denominator. p[N] must be nonzero.
void newest_ak1(int type, double* uu, double* vv, double a, double a1, double a3, double a7, double b, double c,
                double d, double f, double g, double h, double u, double v, const double K[], int N, const double p[]) {
    *uu = 0.0;
    *vv = 0.0;
    if (type == 3)
        return;
    double a4 = 0.0;
    double a5 = 0.0;
    if (type == 2) {
        a4 = (a + g) * f + h;
        a5 = (f + u) * c + v * d;
    } else {
        a4 = a + u * b + h * f;
        a5 = c + (u + v * f) * d;
    }
    const double b1 = -K[N - 1] / p[N];
    const double b2 = -(K[N - 2] + b1 * p[N - 1]) / p[N];
    const double c1 = v * b2 * a1;
    const double c2 = b1 * a7;
    const double c3 = b1 * b1 * a3;
    const double c4 = c1 - (c2 + c3);
    const double temp = a5 + b1 * a4 - c4;
    if (temp != 0.0) {
        *uu = u - (u * (c3 + c2) + v * (b1 * a1 + b2 * a7)) / temp;
        *vv = v * (1.0 + c4 / temp);
    }
}

// Synthetic division by x^2 + ux + v; NN must be at least 2. Dividing 1, -6, 11, -6 with u = -3, v
// = 2 gives q = 1, -3, 0, 0: quotient x - 3, and remainder b = a = 0.
void QuadSD_ak1(int NN, double u, double v, const double p[], double q[], double* a, double* b) {
    *b = q[0] = p[0];
    *a = q[1] = p[1] - (*b) * u;
    for (int i = 2; i < NN; ++i) {
        q[i] = p[i] - ((*a) * u + (*b) * v);
        *b = *a;
        *a = q[i];
    }
}

void Quad_ak1(double a, double b1, double c, double* sr, double* si, double* lr, double* li) {
    *sr = *si = *lr = *li = 0.0;
    if (a == 0.0) {
        *sr = b1 != 0.0 ? -(c / b1) : *sr;
        return;
    }
    if (c == 0.0) {
        *lr = -(b1 / a);
        return;
    }
    const double b = b1 / 2.0;
    double d = 0.0;
    double e = 0.0;
    // The discriminant b^2 - ac is factored by the larger of |b| and |c|, so that squaring b
    // cannot overflow needlessly. The sign of e then tells real zeros from a complex pair.
    if (std::fabs(b) < std::fabs(c)) {
        e = c >= 0.0 ? a : -a;
        e = b * (b / std::fabs(c)) - e;
        d = std::sqrt(std::fabs(e)) * std::sqrt(std::fabs(c));
    } else {
        e = 1.0 - (a / b) * (c / b);
        d = std::sqrt(std::fabs(e)) * std::fabs(b);
    }
    if (e >= 0.0) {
        // d takes the sign opposite to b, so -b + d adds magnitudes without cancellation; the
        // smaller zero follows from the product c / a. For x^2 - 3x + 2: b = -1.5, d = 0.5, lr =
        // 2, sr = 1.
        d = b >= 0.0 ? -d : d;
        *lr = (-b + d) / a;
        *sr = *lr != 0.0 ? (c / (*lr)) / a : *sr;
    } else {
        *lr = *sr = -(b / a);
        *si = std::fabs(d / a);
        *li = -(*si);
    }
}
