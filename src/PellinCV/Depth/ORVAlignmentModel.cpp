/*
 * Resets, evaluates, checks and stores the alignment record, and computes the homography between
 * two cameras. The record is written as its raw memory, so the struct layout is the file format.
 * The path overloads open and close their own file, while the FILE* overloads work inside a file
 * that the caller has open. Both readers fill a temporary and assign it only after isPlausible
 * accepts it.
 */
#include "src/PellinCV/Depth/ORVAlignmentModel.h"

#include "src/PellinCV/Depth/FileSystemWrapper.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/internal/ClosedFormInverse.h"

#include <cmath>
#include <cstring>

namespace ORV_STEREO {
namespace {

// One focal length serves both axes, so pixels are taken as square and without skew.
cv::Matx33f intrinsics(const ORVCameraModel& camera) {
    return cv::Matx33f(camera.focalLength, 0.0f, camera.cx, 0.0f, camera.focalLength, camera.cy, 0.0f, 0.0f, 1.0f);
}

}  // namespace

void ORVAlignmentModel::Initialize() {
    // Clears the padding as well, so records written to disk hold no stray memory.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    for (auto& set : polyCoeffs) {
        // Coefficient 13 multiplies y, so each set starts as P(x, y) = y, which leaves the row
        // unchanged: (3, 5) gives 5.
        set[13] = 1.0f;
    }
}

float ORVAlignmentModel::evalPoly(const float* c, const cv::Point2f& pt) {
    const float x = pt.x, y = pt.y;
    const float x2 = x * x, y2 = y * y;
    return c[0] * x2 * x2 + c[1] * x * y2 * y + c[2] * x2 * y2 + c[3] * x2 * x * y + c[4] * y2 * y2 + c[5] * x2 * x +
           c[6] * x * y2 + c[7] * x2 * y + c[8] * y2 * y + c[9] * x2 + c[10] * x * y + c[11] * y2 + c[12] * x +
           c[13] * y + c[14];
}

// Tests finiteness only: large finite values pass, and usePolynomial is not looked at.
bool ORVAlignmentModel::isPlausible() const {
    for (float angle : eulerAngles) {
        if (!std::isfinite(angle)) {
            return false;
        }
    }
    for (const auto& set : polyCoeffs) {
        for (float c : set) {
            if (!std::isfinite(c)) {
                return false;
            }
        }
    }
    return true;
}

bool ORVAlignmentModel::WriteModel(const std::string& path) const {
    FILE* file = FileSystemWrapper::openFile(path.c_str(), "wb");
    if (file == nullptr) {
        STEREO_LOG(logERROR) << "Could not open .ADJ file for writing (" << path << ")";
        return false;
    }
    const bool written = std::fwrite(this, sizeof(*this), 1, file) == 1;
    // The file is closed even after a failed write, and a failed close counts as failure because
    // buffered bytes may be lost there.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        STEREO_LOG(logERROR) << "Could not write .ADJ file (" << path << ")";
        return false;
    }
    STEREO_LOG(logDEBUG1) << ".ADJ file written (" << path << ")";
    return true;
}

bool ORVAlignmentModel::ReadModel(const std::string& path) {
    FILE* file = FileSystemWrapper::openFile(path.c_str(), "rb");
    if (file == nullptr) {
        STEREO_LOG(logDEBUG1) << "Could not open .ADJ file for reading (" << path
                              << ") using factory calibration!!!!!!!!!!!!!!!!!!";
        return false;
    }
    ORVAlignmentModel read;
    // fread returns 1 only for a complete record; bytes after it are ignored.
    const bool complete = std::fread(&read, sizeof(read), 1, file) == 1;
    std::fclose(file);
    if (!complete || !read.isPlausible()) {
        STEREO_LOG(logERROR) << "Bad .ADJ file format(" << path << ")";
        return false;
    }
    *this = read;
    STEREO_LOG(logDEBUG1) << ".ADJ file read (" << path << ")";
    return true;
}

// Success means the bytes were accepted by the stream, not that they reached the disk; the caller
// still has to check its fclose.
bool ORVAlignmentModel::WriteModel(FILE* file) const {
    if (file == nullptr) {
        return false;
    }
    if (std::fwrite(this, sizeof(*this), 1, file) != 1) {
        return false;
    }
    STEREO_LOG(logDEBUG1) << "Alignment data written";
    return true;
}

// A rejected record leaves this object alone but has already moved the file position.
bool ORVAlignmentModel::ReadModel(FILE* file) {
    if (file == nullptr) {
        return false;
    }
    ORVAlignmentModel read;
    if (std::fread(&read, sizeof(read), 1, file) != 1 || !read.isPlausible()) {
        return false;
    }
    *this = read;
    STEREO_LOG(logDEBUG1) << "Alignment data read";
    return true;
}

cv::Matx33f ORVAlignmentModel::ComputeTransformationMatrix(const ORVTransformedCameraModel& alignedCamera,
                                                           const ORVTransformedCameraModel& sourceCamera) const {
    const cv::Matx33f k1r1 = intrinsics(alignedCamera) * alignedCamera.cameraToWorldRotation;
    // Equals K2 R1^T K1^-1. With no rotation, K1 of focal length 500 and cx 320, and K2 of 400 and
    // 300, aligned column 420 lies 100 / 500 = 0.2 off axis and maps to 0.2 * 400 + 300 = 380. The
    // source camera's own rotation is not used.
    return closedFormInverse(k1r1 * closedFormInverse(intrinsics(sourceCamera)));
}

}  // namespace ORV_STEREO
