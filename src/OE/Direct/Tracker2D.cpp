/*
 * Cuts a region into template patches at several pyramid levels and aligns them with a new frame,
 * one level after another. Init fills one model per level and one shared residual list, in which
 * the level statistics mark each level's slice. Track points those residuals at the new image,
 * runs the solver on each slice and hands the resulting warp to the next level. Init has to
 * succeed before Track can align anything, and the number of levels must not change in between.
 */
#include "src/OE/Direct/Tracker2D.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>

#include "src/OE/Debug/Format.h"

namespace OE::Direct {
namespace {

constexpr int WORK_BUFFER_PACKETS = 72;

// Grid of centres along one axis (4 pixels apart), inside [2, size − 2).
void centreRange(int origin, int extent, int level, int size, int& first, int& end) {
    const int start = origin >> level;
    // The last covered pixel is shifted before 1 is added, which makes the bound exclusive: origin
    // 80, extent 80 at level 3 gives 10 to 20.
    const int last = ((origin + extent - 1) >> level) + 1;
    // With offsets up to 1.5, centres from 2 to size − 3 reach from 0.5 to size − 1.5, which
    // SamplePatch still counts as inside.
    first = std::max(2, start);
    end = std::min(last, size - 2);
    // The remainder decides how the grid is shifted, and no shift changes the number of centres.
    // For 10 to 20 it is 2, so the centres 10, 14, 18 become 11, 15, 19. An empty range gives a
    // remainder of zero or less and stays empty.
    const int q = (end - first) % 4;
    if (q == 2) {
        first += 1;
    } else if (q == 3) {
        // Moving back is allowed only when the result is still at least 2, and moving the end only
        // when it stays within size − 2.
        if (start >= 3)
            first -= 1;
        else if (size - 2 > last)
            end += 1;
        else
            first += 1;
    }
}

}  // namespace

const Eigen::Matrix<float, 2, Tracker2DLimits::PATCH_POINTS>& PatchOffsets() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const Eigen::Matrix<float, 2, Tracker2DLimits::PATCH_POINTS> OFFSETS = [] {
        Eigen::Matrix<float, 2, Tracker2DLimits::PATCH_POINTS> m;
        // The initialiser fills row by row: 16 x offsets, then 16 y offsets. Columns 0 to 3 are
        // (−0.5, −0.5), (−1.5, −0.5), (−0.5, −1.5) and (−1.5, −1.5), the first packet.
        m << -0.5f, -1.5f, -0.5f, -1.5f, 0.5f, 1.5f, 0.5f, 1.5f, -0.5f, -1.5f, -0.5f, -1.5f, 0.5f, 1.5f, 0.5f, 1.5f,
            -0.5f, -0.5f, -1.5f, -1.5f, -0.5f, -0.5f, -1.5f, -1.5f, 0.5f, 0.5f, 1.5f, 1.5f, 0.5f, 0.5f, 1.5f, 1.5f;
        return m;
    }();
    return OFFSETS;
}

Tracker2D::Tracker2D() {
    using Robust::RobustKernelType;
    const auto code = [](auto type) { return static_cast<int>(type); };
    const int nssd = code(CostType::NormalisedSSD);
    const int gemanMcClure = code(RobustKernelType::GemanMcClure);
    // The order is the order of refinement: each entry starts from the warp of the one before, and
    // Track reports the loss of the last. The values follow the field order of LevelParameters.
    levels = {
        {0.5f, 5, nssd, code(CompositionType::ESM), code(Warp2DType::Euclidean), gemanMcClure},
        {0.5f, 4, nssd, code(CompositionType::ESM), code(Warp2DType::Affine), gemanMcClure},
        {0.5f, 3, nssd, code(CompositionType::InversePreconditioned), code(Warp2DType::Homography), gemanMcClure},
    };
}

// Each current value serves as the default for its key. A value of the wrong type throws, and the
// fields assigned before it keep their new values.
void Tracker2D::SetParameters(const nlohmann::json& config) {
    maxSelectedPatches = config.value("maxSelectedPatches", maxSelectedPatches);
    solverParams.maxFails = config.value("maxFails", solverParams.maxFails);
    solverParams.maxIters = config.value("maxIters", solverParams.maxIters);
    solverParams.minCostChange = config.value("minCostChange", solverParams.minCostChange);
    solverParams.minStepCoeff = config.value("minStepCoeff", solverParams.minStepCoeff);
}

bool Tracker2D::pyramidHasLevels(const FrameData& frame) const {
    if (frame.pyramid == nullptr)
        return false;
    // Checked for all levels up front, so that neither Init nor Track stops halfway through the
    // list.
    for (const LevelParameters& level : levels)
        if (level.pyramidLevel < 0 || level.pyramidLevel >= frame.pyramid->numLevels)
            return false;
    return true;
}

bool Tracker2D::Init(const FrameData& frame, const Rect& region, const double*) {
    Clear();
    if (!pyramidHasLevels(frame))
        return false;
    // Only a starting capacity, 256 · 3 / 2 = 384 by default, and no limit on the patches. The
    // list may reallocate while it grows, because Track takes the pointers later.
    residuals.reserve(static_cast<std::size_t>(std::max(0, maxSelectedPatches)) * levels.size() / 2);
    // Records of an earlier Track keep their statistics until the next one.
    levelStats.resize(levels.size());
    models.reserve(levels.size());
    WorkBuffer buffer(WORK_BUFFER_PACKETS);
    const CameraPyramid<float, true> camera(frame.camera);
    const Eigen::Matrix<float, 2, Tracker2DLimits::PATCH_POINTS>& offsets = PatchOffsets();
    for (std::size_t c = 0; c < levels.size(); ++c) {
        const LevelParameters& level = levels[c];
        const int l = level.pyramidLevel;
        const Image<unsigned char, 1>& image = frame.pyramid->GetLevelImage(l);
        const Eigen::Vector4f k = camera.Intrinsics(l);
        levelStats[c].firstResidual = static_cast<int>(residuals.size());
        // An identity warp with the same camera on both sides maps each template point back to the
        // pixel it came from.
        models.emplace_back(Eigen::Matrix3f::Identity(), frame.camera, frame.camera,
                            static_cast<Warp2DType>(level.warpType));
        const Robust::Robustifier<float> robustifier = Robust::CreateRobustifier<float>(
            static_cast<Robust::RobustKernelType>(level.kernelType), 1.0f, level.kernelParameter);
        int xFirst, xEnd, yFirst, yEnd;
        centreRange(region.x, region.width, l, image.width, xFirst, xEnd);
        centreRange(region.y, region.height, l, image.height, yFirst, yEnd);
        for (int yc = yFirst; yc < yEnd; yc += 4) {
            for (int xc = xFirst; xc < xEnd; xc += 4) {
                Eigen::Matrix<float, 2, Eigen::Dynamic> points(2, Tracker2DLimits::PATCH_POINTS);
                for (int i = 0; i < Tracker2DLimits::PATCH_POINTS; ++i) {
                    // Pixel to normalised coordinates with this level's intrinsics, followed by
                    // removal of the lens distortion, so the points no longer depend on the level.
                    const Eigen::Vector2f normalised((static_cast<float>(xc) + offsets(0, i) - k[2]) / k[0],
                                                     (static_cast<float>(yc) + offsets(1, i) - k[3]) / k[1]);
                    points.col(i) = camera.Undistort(normalised);
                }
                residuals.emplace_back(points, image, static_cast<std::uint64_t>(l), models.back(), robustifier,
                                       static_cast<CostType>(level.costType),
                                       static_cast<CompositionType>(level.compositionType), buffer);
            }
        }
        levelStats[c].endResidual = static_cast<int>(residuals.size());
    }
    // Clearing also drops the models made above, so a region too small for any patch leaves no
    // half-built tracker.
    if (residuals.empty()) {
        Clear();
        return false;
    }
    return true;
}

double Tracker2D::Track(const FrameData& frame, Eigen::Matrix3f& h) {
    // The test for residuals comes first: it ensures that levelStats has a last entry to refer to
    // below.
    if (residuals.empty() || models.size() != levels.size() || !pyramidHasLevels(frame))
        return Tracker2DLimits::NO_TRACK;
    // The mean loss of a last level without patches is undefined.
    const LevelStats& finest = levelStats.back();
    if (finest.endResidual == finest.firstResidual)
        return Tracker2DLimits::NO_TRACK;
    WorkBuffer buffer(WORK_BUFFER_PACKETS);
    double cost = 0.0;
    for (std::size_t c = 0; c < levels.size(); ++c) {
        const LevelParameters& level = levels[c];
        const int l = level.pyramidLevel;
        const Image<unsigned char, 1>& image = frame.pyramid->GetLevelImage(l);
        const Robust::Robustifier<float> robustifier = Robust::CreateRobustifier<float>(
            static_cast<Robust::RobustKernelType>(level.kernelType), 1.0f, level.kernelParameter);
        Model2DWarp& model = models[c];
        // The solver begins by restoring the stored state, so the incoming warp has to be stored
        // as well as set.
        model.warp = h;
        model.StoreState();
        model.currentCamera.Init(frame.camera);
        LevelStats& stats = levelStats[c];
        const int count = stats.endResidual - stats.firstResidual;
        residualPtrs.resize(static_cast<std::size_t>(count));
        const bool preconditioned =
            static_cast<CompositionType>(level.compositionType) == CompositionType::InversePreconditioned;
        // The normal matrix is summed once here over all patches of the level, so it must start
        // empty.
        if (preconditioned)
            model.ClearLinearSystem();
        for (int i = 0; i < count; ++i) {
            Residual2D& residual = residuals[static_cast<std::size_t>(stats.firstResidual + i)];
            residual.image = &image;
            residual.levelCode = static_cast<std::uint64_t>(l);
            residualPtrs[static_cast<std::size_t>(i)] = &residual;
            if (preconditioned) {
                const float patchCost = residual.ComputeRawCost(model, buffer);
                // The weight is fixed at the starting warp, since the inverse normal matrix is
                // computed once with it. A quadratic kernel then carries this weight through all
                // iterations. The level's own kernel is rebuilt on each Track because this
                // replaces the residual's copy.
                const float weight = robustifier(std::abs(patchCost)).second;
                residual.robustifier =
                    Robust::CreateRobustifier<float>(Robust::RobustKernelType::Quadratic, weight, 1.0f);
                model.AccumulateLinearSystem(nullptr, residual.TemplateJacobian(), weight, residual.levelCode,
                                             residual.NumPoints() / 4, true);
            }
        }
        if (preconditioned) {
            Eigen::MatrixXf inverseNormal;
            model.GetInvHessian(inverseNormal);
            // Comes after the loop, since the inverse needs the contributions of all patches.
            preconditionResiduals(inverseNormal, residualPtrs.data(), count);
        }
        // Timing starts here, so the preconditioning isn't part of the level's seconds.
        const auto start = std::chrono::steady_clock::now();
        cost = SolverGaussNewton(model, residualPtrs.data(), count, solverParams, buffer);
        stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stats.startCost = solverParams.costHistory.empty() ? 0.0 : solverParams.costHistory.front();
        stats.endCost = cost;
        // Counts cost evaluations, including a closing one that follows the last step.
        stats.iterations = static_cast<int>(solverParams.costHistory.size());
        // The stored warp is the best one found, and it becomes the start of the next level.
        h = model.storedWarp;
    }
    return cost / static_cast<double>(finest.endResidual - finest.firstResidual);
}

void Tracker2D::Clear() {
    // levelStats stays, so PrintDebug can still report the last run.
    residuals.clear();
    models.clear();
}

void Tracker2D::PrintDebug(double totalSeconds) const { PrintDebug(totalSeconds, log_stream); }

void Tracker2D::PrintDebug(double totalSeconds, std::ostream& out) const {
    formatToStream(out, "Tracker2D hierarchical image alignment:\n");
    for (std::size_t i = 0; i < levelStats.size(); ++i) {
        // The printed number is the index in the level list, not the pyramid level: by default
        // Level 0 is pyramid level 5.
        const LevelStats& s = levelStats[i];
        const double ms = s.seconds * 1000.0;
        // A total of zero leaves out the percentage, which would divide by it.
        if (totalSeconds != 0.0)
            formatToStream(out,
                           "   Level %d - start cost: %12.6g, end cost: %12.6g, iterations: %2d, time: %4.4gms "
                           "(%4.1f%%)\n",
                           static_cast<int>(i), s.startCost, s.endCost, s.iterations, ms,
                           s.seconds * 100.0 / totalSeconds);
        else
            formatToStream(out, "   Level %d - start cost: %12.6g, end cost: %12.6g, iterations: %2d, time: %4.4gms\n",
                           static_cast<int>(i), s.startCost, s.endCost, s.iterations, ms);
    }
}

}  // namespace OE::Direct
