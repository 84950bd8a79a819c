#include "platform/accel/RealFourier.h"

#include <fftw3.h>

#include <cstdlib>
#include <cstring>

#include "platform/accel/FourierPlanner.h"

namespace accel {

// The plan is made on FFTW-aligned scratch arrays; arrays of another
// alignment run through the scratch.
struct RealFourier::Plan {
    float* samples = nullptr;
    fftwf_complex* bins = nullptr;
    fftwf_plan forward = nullptr;
};

RealFourier::RealFourier(int points) : points_(points < 2 ? 2 : points + points % 2), plan_(new Plan) {
    const std::lock_guard<std::mutex> lock(fourierPlannerLock());
    plan_->samples = fftwf_alloc_real(static_cast<std::size_t>(points_));
    plan_->bins = fftwf_alloc_complex(static_cast<std::size_t>(points_ / 2 + 1));
    if (plan_->samples && plan_->bins)
        plan_->forward = fftwf_plan_dft_r2c_1d(points_, plan_->samples, plan_->bins, FFTW_ESTIMATE);
    if (!plan_->forward)
        std::abort();  // out of memory for a few kilobytes
}

RealFourier::~RealFourier() {
    const std::lock_guard<std::mutex> lock(fourierPlannerLock());
    fftwf_destroy_plan(plan_->forward);
    fftwf_free(plan_->samples);
    fftwf_free(plan_->bins);
    delete plan_;
}

void RealFourier::forward(const float* samples, float* bins) {
    // FFTW runs a plan on other arrays of the plan's alignment.
    const int aligned = fftwf_alignment_of(plan_->samples);
    if (fftwf_alignment_of(const_cast<float*>(samples)) == aligned && fftwf_alignment_of(bins) == aligned) {
        fftwf_execute_dft_r2c(plan_->forward, const_cast<float*>(samples), reinterpret_cast<fftwf_complex*>(bins));
        return;
    }
    std::memcpy(plan_->samples, samples, sizeof(float) * static_cast<std::size_t>(points_));
    fftwf_execute(plan_->forward);
    std::memcpy(bins, plan_->bins, sizeof(fftwf_complex) * static_cast<std::size_t>(points_ / 2 + 1));
}

}  // namespace accel
