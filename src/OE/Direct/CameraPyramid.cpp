/*
 * Prepares the power series in r² that undoes the radial distortion 1 + k1·r² + k2·r⁴. The term
 * count is estimated from the size of k1 and k2, then the coefficients are filled in as
 * polynomials of both. Undistort in the header reads only as many as were counted, so initInverse
 * must run again whenever the distortion changes.
 */
#include "src/OE/Direct/CameraPyramid.h"

#include <algorithm>

namespace OE::Direct {

template <class T>
int InverseTermCount(T k1, T k2) {
    if (k1 == T(0))
        return 0;
    // For k1 = -0.1 and k2 = 0 this is -2.3 + 9 = 6.7, the second part is 0, and the count rounds
    // up to 7.
    const T first = std::max(T(1), std::log(std::abs(k1)) + T(9));
    // log(0) is −inf, which the max turns into no contribution.
    const T second = std::max(T(0), std::log(std::abs(k2)) + T(14));
    const T count = std::ceil(first + second);
    // Limited before the conversion: an infinite coefficient gives the full
    // series rather than an undefined cast. (The max calls drop a NaN logarithm.)
    if (!(count < T(CameraPyramidLimits::MAX_INVERSE_TERMS)))
        return CameraPyramidLimits::MAX_INVERSE_TERMS;
    return std::max(1, static_cast<int>(count));
}

template <class T>
void CameraPyramid<T, true>::initInverse() {
    const T k1 = this->distortion[0];
    const T k2 = this->distortion[1];
    numInverseTerms = InverseTermCount(k1, k2);
    if (numInverseTerms == 0)
        return;
    const int n = numInverseTerms;
    const T k1_2 = k1 * k1, k1_3 = k1_2 * k1, k1_4 = k1_3 * k1, k1_5 = k1_4 * k1, k1_6 = k1_5 * k1, k1_7 = k1_6 * k1,
            k1_8 = k1_7 * k1, k1_9 = k1_8 * k1;
    const T k2_2 = k2 * k2, k2_3 = k2_2 * k2, k2_4 = k2_3 * k2;
    T* b = inverseCoefficients;
    // The first two are written even for a count of 1; the array has room for nine, and entries
    // past the count are not read.
    b[0] = -k1;
    b[1] = T(3) * k1_2 - k2;
    if (n >= 3)
        b[2] = T(-12) * k1_3 + T(8) * k1 * k2;
    if (n >= 4)
        b[3] = T(55) * k1_4 - T(55) * k1_2 * k2 + T(5) * k2_2;
    if (n >= 5)
        b[4] = T(-273) * k1_5 + T(364) * k1_3 * k2 - T(78) * k1 * k2_2;
    if (n >= 6)
        b[5] = T(1428) * k1_6 - T(2380) * k1_4 * k2 + T(840) * k1_2 * k2_2 - T(35) * k2_3;
    if (n >= 7)
        b[6] = T(-7752) * k1_7 + T(15504) * k1_5 * k2 - T(7752) * k1_3 * k2_2 + T(816) * k1 * k2_3;
    if (n >= 8)
        b[7] =
            T(43263) * k1_8 - T(100947) * k1_6 * k2 + T(65835) * k1_4 * k2_2 - T(11970) * k1_2 * k2_3 + T(285) * k2_4;
    if (n >= 9)
        b[8] = T(-246675) * k1_9 + T(657800) * k1_7 * k2 - T(531300) * k1_5 * k2_2 + T(141680) * k1_3 * k2_3 -
               T(8855) * k1 * k2_4;
}

// The header declares these instantiations extern, so this is where their code is emitted; another
// scalar type would lack initInverse at link time.
template class CameraPyramid<float, false>;
template class CameraPyramid<double, false>;
template class CameraPyramid<float, true>;
template class CameraPyramid<double, true>;
template int InverseTermCount<float>(float, float);
template int InverseTermCount<double>(double, double);

}  // namespace OE::Direct
