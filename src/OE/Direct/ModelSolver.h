#pragma once
// The model side of direct alignment: what the residuals and the
// Gauss-Newton solver drive. A model projects point packets into a pyramid
// level (with the derivative terms its Jacobian needs), turns sampled image
// gradients into parameter Jacobians, accumulates and solves double-precision
// normal equations, and applies, stores and restores its state.
//
// Work buffer layout after ComputeImageCoords(count, ...) with stride S and
// P parameters: S packets per point packet (0: u, 1: v, then the model's own
// terms), then one residual packet per point packet, then (with
// derivatives) P Jacobian packets per point packet.

#include <cstdint>

#include "src/OE/Direct/Packets.h"

namespace OE::Direct {

class ModelSolver {
public:
    virtual ~ModelSolver() = default;

    // Points are planes of `count` packets: all x, then all y (then all z).
    // Grows the buffer to (S + e)·count packets (e = P + 1 with derivatives,
    // else 1) and returns S.
    virtual int ComputeImageCoords(const Packet* points, int count, std::uint64_t levelCode, WorkBuffer& buffer,
                                   bool withDerivatives) const = 0;
    // Packets 0 and 1 of each coordinate group hold the sampled gradients
    // (d/du, d/dv); writes P packets per point packet to `jacobian`.
    virtual void ComputeJacobian(Packet* buffer, int count, int stride, std::uint64_t levelCode,
                                 Packet* jacobian) const = 0;
    // Adds weight·JᵀJ (when asked) and weight·Jᵀr (when r is given).
    virtual bool AccumulateLinearSystem(const Packet* residuals, const Packet* jacobian, float weight,
                                        std::uint64_t levelCode, int count, bool accumulateNormalMatrix) = 0;
    // Solves for −(JᵀWJ)⁻¹JᵀWr, applies it and returns its largest magnitude.
    virtual double SolveAndUpdate(const double* damping) = 0;
    virtual void Update(const double* step) = 0;
    virtual void ClearLinearSystem() = 0;
    virtual int NumParameters(std::uint64_t levelCode) const = 0;
    virtual void StoreState() = 0;
    virtual void RestoreState() = 0;

    // x = −A⁻¹b by column-pivoting QR (undetermined components 0); a
    // non-finite component is logged as an error and stored as 0.
    static void SolveLinearSystemContiguous(const double* a, const double* b, double* x, int n);
};

}  // namespace OE::Direct
