#pragma once
// Least-squares solve of A x = b (m x n, m >= n) by Householder QR, every
// working matrix taken from the buffer pool, so same-sized solves allocate
// nothing once the pool is warm. Single or double precision (A and b of one
// type); each column of b is solved in turn. False, with x all zeros, when a
// diagonal element of R is below 10 float epsilons in magnitude or not finite.

#include <opencv2/core/mat.hpp>

namespace ORV_STEREO {

class ORVBufferPool;

namespace SolveConstants {
constexpr double SINGULAR_DIAGONAL = 1.1920929e-6;
}  // namespace SolveConstants

bool ORVSolve(ORVBufferPool& pool, cv::InputArray a, cv::InputArray b, cv::OutputArray x);

}  // namespace ORV_STEREO
