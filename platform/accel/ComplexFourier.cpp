/*
 * Runs single-precision complex Fourier transforms of a fixed length through FFTW. The constructor
 * makes four plans and two scratch arrays, forward and backward choose a pair of plans, and run
 * executes one of them on the caller's arrays or by way of the scratch. Planning and cleanup hold
 * the shared planner lock; execution does not. As usual with FFTW nothing is scaled, so forward
 * followed by backward multiplies the data by the number of points.
 */
#include "platform/accel/ComplexFourier.h"

#include <fftw3.h>

#include <cstdlib>
#include <cstring>

#include "platform/accel/FourierPlanner.h"

namespace accel {

// Out-of-place and in-place plans of each direction, made on FFTW-aligned
// scratch arrays; arrays of another alignment run through the scratch.
struct ComplexFourier::Plans {
    fftwf_complex* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan forward = nullptr, forwardInPlace = nullptr;
    fftwf_plan backward = nullptr, backwardInPlace = nullptr;
};

// A length below 1 is raised to 1. The lock is needed because FFTW's planner keeps global state
// and is not thread-safe.
ComplexFourier::ComplexFourier(int points) : points_(points < 1 ? 1 : points), plans_(new Plans) {
    const std::lock_guard<std::mutex> lock(fourierPlannerLock());
    Plans& p = *plans_;
    p.in = fftwf_alloc_complex(static_cast<std::size_t>(points_));
    p.out = fftwf_alloc_complex(static_cast<std::size_t>(points_));
    if (p.in && p.out) {
        // FFTW_ESTIMATE picks a plan without timing trial transforms, so construction stays quick
        // and the scratch needs no contents.
        p.forward = fftwf_plan_dft_1d(points_, p.in, p.out, FFTW_FORWARD, FFTW_ESTIMATE);
        p.forwardInPlace = fftwf_plan_dft_1d(points_, p.in, p.in, FFTW_FORWARD, FFTW_ESTIMATE);
        p.backward = fftwf_plan_dft_1d(points_, p.in, p.out, FFTW_BACKWARD, FFTW_ESTIMATE);
        p.backwardInPlace = fftwf_plan_dft_1d(points_, p.in, p.in, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    if (!p.forward || !p.forwardInPlace || !p.backward || !p.backwardInPlace)
        std::abort();  // out of memory for a few kilobytes
}

ComplexFourier::~ComplexFourier() {
    // Destroying plans touches the same global planner state as making them.
    const std::lock_guard<std::mutex> lock(fourierPlannerLock());
    for (fftwf_plan plan : {plans_->forward, plans_->forwardInPlace, plans_->backward, plans_->backwardInPlace})
        fftwf_destroy_plan(plan);
    fftwf_free(plans_->in);
    fftwf_free(plans_->out);
    delete plans_;
}

void ComplexFourier::forward(const float* in, float* out) { run(plans_->forward, plans_->forwardInPlace, in, out); }

void ComplexFourier::backward(const float* in, float* out) { run(plans_->backward, plans_->backwardInPlace, in, out); }

void ComplexFourier::run(void* planArg, void* inPlacePlanArg, const float* in, float* out) {
    auto plan = static_cast<fftwf_plan>(planArg);
    auto inPlacePlan = static_cast<fftwf_plan>(inPlacePlanArg);
    // FFTW runs a plan on other arrays of the plan's alignment and in-placeness.
    const int aligned = fftwf_alignment_of(reinterpret_cast<float*>(plans_->in));
    auto* source = reinterpret_cast<fftwf_complex*>(const_cast<float*>(in));
    auto* target = reinterpret_cast<fftwf_complex*>(out);
    // Only identical pointers count as in place; partly overlapping arrays fit neither plan.
    const bool inPlace = in == out;
    if (fftwf_alignment_of(const_cast<float*>(in)) == aligned && fftwf_alignment_of(out) == aligned) {
        fftwf_execute_dft(inPlace ? inPlacePlan : plan, source, target);
        return;
    }
    const std::size_t bytes = sizeof(fftwf_complex) * static_cast<std::size_t>(points_);
    // The scratch arrays are distinct, so the out-of-place plan serves here even when in equals
    // out. They belong to the object, so two threads must not take this path on one object at the
    // same time.
    std::memcpy(plans_->in, in, bytes);
    fftwf_execute_dft(plan, plans_->in, plans_->out);
    std::memcpy(out, plans_->out, bytes);
}

}  // namespace accel
