// varora_chessboard_pose PICTURE INTRINSICS [--outliers SHARE] [--last] [--seed N]
// Finds the chessboard's inner corners, replaces SHARE of them (0..1) by
// random pixels ranked first (or last with --last), localises the camera
// with solvePnPProsac and prints the pose, the inlier count and the
// difference from cv::solvePnP on the clean corners.

#include "Src/Common/Base/ProgramStartUp.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/OE/Localizer/chessboard/ChessboardPose.h"

namespace {

// Exit codes: 2 for a wrong command line, 1 for unusable input files, 3 when no pose is found, 0
// on success.
int usage() {
    std::fprintf(stderr, "usage: varora_chessboard_pose PICTURE INTRINSICS [--outliers SHARE] [--last] [--seed N]\n");
    return 2;
}

// Accepts the text only if all of it is a number, so an empty string and "0.3x" are refused. NaN
// fails the range comparisons. The output is written even on refusal.
bool parseShare(const char* text, double& share) {
    char* end = nullptr;
    share = std::strtod(text, &end);
    return end != text && *end == '\0' && share >= 0 && share <= 1;
}

bool parseSeed(const char* text, std::uint64_t& seed) {
    char* end = nullptr;
    seed = std::strtoull(text, &end, 10);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    using namespace OE::Localizer::Chessboard;
    if (argc < 3)
        return usage();
    double share = 0;
    std::uint64_t seed = 1;
    OutlierRank rank = OutlierRank::First;
    // Options follow the two positional arguments. The extra ++i skips a value that was used; an
    // option whose value is missing or malformed matches no branch and ends in usage().
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--outliers" && i + 1 < argc && parseShare(argv[i + 1], share))
            ++i;
        else if (option == "--seed" && i + 1 < argc && parseSeed(argv[i + 1], seed))
            ++i;
        else if (option == "--last")
            rank = OutlierRank::Last;
        else
            return usage();
    }

    const auto intrinsics = ReadIntrinsics(argv[2]);
    if (!intrinsics) {
        std::fprintf(stderr, "cannot read intrinsics from %s\n", argv[2]);
        return 1;
    }
    const auto clean = FindCorners(argv[1], *intrinsics);
    if (!clean) {
        std::fprintf(stderr, "no %dx%d chessboard found in %s\n", intrinsics->boardSize.width,
                     intrinsics->boardSize.height, argv[1]);
        return 1;
    }
    cv::Vec3d referenceRvec;
    cv::Vec3d referenceTvec;
    // Uses the clean corners, before any are replaced, so the reference does not depend on the
    // share or the seed.
    ReferencePose(*clean, intrinsics->cameraMatrix, referenceRvec, referenceTvec);

    // The picture's size bounds the outlier pixels.
    const double cx = intrinsics->cameraMatrix.at<double>(0, 2);
    const double cy = intrinsics->cameraMatrix.at<double>(1, 2);
    // Derived from the principal point, not from the picture: a centre of (320, 240) gives 640 x
    // 480. An off-centre principal point shifts these bounds.
    const cv::Size imageSize(static_cast<int>(2 * cx), static_cast<int>(2 * cy));
    // One seed drives both the choice of outliers and the solver, so the same command line repeats
    // the same experiment.
    const Correspondences ranked = Contaminate(*clean, share, rank, imageSize, seed);
    const PoseComparison result = Localise(ranked, intrinsics->cameraMatrix, referenceRvec, referenceTvec, seed);

    // Rounds as Contaminate does, so the printed number is the number replaced: 0.6 of 54 is 32.4,
    // printed as 32.
    std::printf("corners %zu outliers %ld\n", clean->image.size(),
                std::lround(share * static_cast<double>(clean->image.size())));
    // The iteration count is still reported on failure, but pose and errors are not meaningful
    // then.
    if (!result.found) {
        std::printf("not localised after %d iterations\n", result.iterations);
        return 3;
    }
    std::printf("rvec %.6f %.6f %.6f\n", result.rvec[0], result.rvec[1], result.rvec[2]);
    std::printf("tvec %.6f %.6f %.6f\n", result.tvec[0], result.tvec[1], result.tvec[2]);
    std::printf("inliers %d iterations %d\n", result.inliers, result.iterations);
    std::printf("difference %.4f deg %.4f %%\n", result.rotationErrorDegrees, result.translationErrorPercent);
    return 0;
}
