/*
 * Turns one frame's colour image and disparity into the front and back meshes of a 3-D photo, with
 * every step reading from and writing to the frame record behind m_pCommonData. ProcessFrame
 * stores that pointer first, because the other steps reach the record through data(), which throws
 * without it. It then wraps the host's images if asked, empties the old meshes, preprocesses the
 * disparity, triangulates, makes the back texture, exports and computes the rotation.
 * DisparityUpscale stands apart from this chain and borrows only the record's buffer pool.
 */
#include "src/PellinCV/Depth/ORV_Depth/ORV_Mesh_Producer_Module.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVGuidedFilter.h"
#include "src/PellinCV/Depth/ORVStereoTypes.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"
#include "src/PellinCV/Depth/StereoTiming.h"

namespace ORV_STEREO {

using namespace MeshProducer;

namespace {

namespace Upscale {
constexpr int GUIDE_RADIUS = 1;
constexpr float GUIDE_EPSILON = 6.5536f;
constexpr int PASSES = 3;
}  // namespace Upscale

// A header over one host slot; an absent slot gives an empty image. A
// negative size or stride describes no image: OpenCV would take it as a
// header reaching outside the host's buffer, so the slot is left absent too.
// A stride shorter than a row fails the wrapping with OpenCV's own error.
cv::Mat wrapSlot(const ORVInputImage& slot, int type, int index) {
    if (slot.data == nullptr) {
        return cv::Mat();
    }
    if (slot.width < 0 || slot.height < 0 || slot.stride < 0) {
        STEREO_LOG(logDEBUG1) << "Input image " << index << " ignored: size " << slot.width << "x" << slot.height
                              << ", stride " << slot.stride;
        return cv::Mat();
    }
    const std::size_t packed = static_cast<std::size_t>(slot.width) * CV_ELEM_SIZE(type);
    // A stride of 0 means tightly packed rows: 640 pixels of CV_8UC3 give a step of 1920 bytes. A
    // single row never steps to a next one, so whatever stride the host gave for it is ignored
    // rather than put through OpenCV's check.
    const std::size_t step = (slot.stride == 0 || slot.height == 1) ? packed : static_cast<std::size_t>(slot.stride);
    // The host keeps the pixels alive for the frame; nothing writes into them.
    return cv::Mat(slot.height, slot.width, type, const_cast<void*>(slot.data), step);
}

}  // namespace

ORV_Mesh_Producer_Module::ORV_Mesh_Producer_Module(std::string name, bool setInputs, bool hasPath,
                                                   const std::string& path)
    : ORVModule(std::move(name)), setInputsEnable(setInputs) {
    // The path arguments of the engine's set-up are accepted for its sake only.
    (void)hasPath;
    (void)path;
}

// The cast gives null both for a missing record and for one of another type, so both end in the
// same exception. SetInputs, ClearMeshData and DisparityUpscale all come through here and need
// m_pCommonData set beforehand.
ORVCommonStereoData& ORV_Mesh_Producer_Module::data() const {
    auto* d = dynamic_cast<ORVCommonStereoData*>(m_pCommonData);
    if (d == nullptr) {
        throw std::runtime_error("Null common data pointer received");
    }
    return *d;
}

// The value must point to a double, whatever the parameter, and it is read before the id is looked
// at. Fields are floats, so each case picks a target and may adjust `stored`, which is written
// once at the end.
bool ORV_Mesh_Producer_Module::SetParam(int id, const void* value) {
    const double v = *static_cast<const double*>(value);
    float* field = nullptr;
    float stored = static_cast<float>(v);
    switch (id) {
        case StereoParams::DevModeEnable: field = &devModeEnable; break;
        case StereoParams::MeshMaxZ: field = &meshMaxZ; break;
        case StereoParams::MeshTargetPixMovement: field = &meshTargetPixMovement; break;
        case StereoParams::SetFocusRegionFraction:
            field = &focusRegionFractionX;
            // 0.05 becomes 0.1 and 2 becomes 1. fmin and fmax return the other operand when one is
            // NaN, so a NaN ends as 1 and never reaches the field.
            stored = std::fmax(std::fmin(stored, MAX_FOCUS_REGION_FRACTION), MIN_FOCUS_REGION_FRACTION);
            focusRegionFractionY = stored;
            break;
        case StereoParams::MeshExperimentNumber:
            // The clamp to 1e15 either way keeps the conversion to long long defined for huge and
            // infinite values; 2.9 is stored as 2.
            field = &meshExperimentNumber;
            // Toward zero as an integer (so -0.7 is 0, not -0); NaN is 0.
            stored = std::isnan(v) ? 0.0f : static_cast<float>(static_cast<long long>(std::clamp(v, -1e15, 1e15)));
            break;
        default: return false;
    }
    *field = stored;
    // The log shows the value after clamping or truncation, not the one passed in.
    logParameterLine(m_name, id, stored);
    return true;
}

bool ORV_Mesh_Producer_Module::SetInputs() {
    ORVCommonStereoData& d = data();
    level = 0;
    const auto* record = static_cast<const ORVStereoInput*>(d.m_pInput);
    if (record == nullptr) {
        STEREO_LOG(logDEBUG1) << "No input record was set";
        // These headers may still point into the host memory of an earlier frame, so they are
        // dropped; release() does not free pixels that a header merely wraps. The calibration
        // values and m_bRightPrimary keep what the last record gave them.
        d.m_leftRectified.release();
        d.m_rightRectified.release();
        d.m_leftUnfiltered.release();
        d.m_rightUnfiltered.release();
        d.m_leftPyramid[level].release();
        d.m_rightPyramid[level].release();
        d.m_leftDisparity[level].release();
        d.m_rightDisparity[level].release();
        d.m_leftConfidence[level].release();
        d.m_rightConfidence[level].release();
        return true;
    }
    const ORVStereoInput& r = *record;
    d.m_bRightPrimary = r.calibrationSetB;
    const int k = r.calibrationSetB ? 1 : 0;
    d.m_leftRectified = wrapSlot(r.images[StereoInputSlot::LEFT_RGB], CV_8UC3, StereoInputSlot::LEFT_RGB);
    d.m_rightRectified = wrapSlot(r.images[StereoInputSlot::RIGHT_RGB], CV_8UC3, StereoInputSlot::RIGHT_RGB);
    // Only the header is copied, so both names share the host's pixels. ProcessFrame prefers the
    // unfiltered pair, which must therefore be replaced along with the rectified one or an old
    // image would be used.
    d.m_leftUnfiltered = d.m_leftRectified;
    d.m_rightUnfiltered = d.m_rightRectified;
    const auto slot = [&](int index, int type) { return wrapSlot(r.images[index], type, index); };
    d.m_leftPyramid[level] = slot(StereoInputSlot::LEFT_REDUCED_RGB, CV_8UC3);
    d.m_rightPyramid[level] = slot(StereoInputSlot::RIGHT_REDUCED_RGB, CV_8UC3);
    d.m_leftDisparity[level] = slot(StereoInputSlot::LEFT_DISPARITY, CV_32FC1);
    d.m_rightDisparity[level] = slot(StereoInputSlot::RIGHT_DISPARITY, CV_32FC1);
    d.m_leftConfidence[level] = slot(StereoInputSlot::LEFT_CONFIDENCE, CV_32FC1);
    d.m_rightConfidence[level] = slot(StereoInputSlot::RIGHT_CONFIDENCE, CV_32FC1);

    d.setCalibrationFloat(CalibrationBlock::BASELINE, r.baseline);
    // The offsets count bytes: focal length, principal point x and principal point y lie one float
    // apart from the start of the chosen set's camera block.
    const std::size_t camera = k == 1 ? CalibrationBlock::SET1_CAMERA : CalibrationBlock::SET0_CAMERA;
    d.setCalibrationFloat(camera, r.focalLength);
    d.setCalibrationFloat(camera + sizeof(float), r.principalPointX);
    d.setCalibrationFloat(camera + 2 * sizeof(float), r.principalPointY);
    d.m_secondaryPrincipalPoint[k] = cv::Point2f(r.secondPrincipalPointX, r.secondPrincipalPointY);
    // The size comes from the wrapped image and not from the slot, so an absent left image records
    // a height and width of 0.
    d.setCalibrationFloat(k == 1 ? CalibrationBlock::SET1_HEIGHT : CalibrationBlock::SET0_HEIGHT,
                          static_cast<float>(d.m_leftRectified.rows));
    d.setCalibrationFloat(k == 1 ? CalibrationBlock::SET1_WIDTH : CalibrationBlock::SET0_WIDTH,
                          static_cast<float>(d.m_leftRectified.cols));
    return true;
}

// ComputeMesh expects empty arrays, so this has to run before it in every frame.
void ORV_Mesh_Producer_Module::ClearMeshData() {
    for (MeshPointArray* points : {&frontVertices, &frontVertexAux, &backVertices, &backVertexAux, &rightFrontVertices,
                                   &rightFrontVertexAux, &rightBackVertices, &rightBackVertexAux}) {
        points->clear();
    }
    for (MeshTexCoordArray* tex : {&frontTexCoords, &backTexCoords, &rightFrontTexCoords, &rightBackTexCoords}) {
        tex->clear();
    }
    for (MeshFaceArray* faces : {&frontFaces, &backFaces, &rightFrontFaces, &rightBackFaces}) {
        faces->clear();
    }
    ORVCommonStereoData& d = data();
    d.m_meshVertices.clear();
    d.m_meshTexCoords.clear();
    d.m_meshAux.clear();
    d.m_meshTriangles.clear();
    d.m_backMeshVertices.clear();
    d.m_backMeshTexCoords.clear();
    d.m_backMeshTriangles.clear();
    for (auto& spare : d.m_meshWork) {
        spare.clear();
    }
}

bool ORV_Mesh_Producer_Module::DisparityUpscale(const cv::Mat& low, cv::Mat& destination, cv::Mat& guide) {
    // A destination that already has the right size and type keeps its buffer, so the result lands
    // in the memory the caller supplied.
    if (destination.dims != 2 || destination.type() != CV_32FC1 || destination.rows != guide.rows ||
        destination.cols != guide.cols || destination.data == nullptr) {
        destination.create(guide.rows, guide.cols, CV_32FC1);
    }
    cv::resize(low, destination, destination.size(), 0.0, 0.0, cv::INTER_LINEAR);
    // Disparities are measured in pixels and must grow with the width: going from 480 to 1920
    // columns multiplies them by 4. The factor is an integer quotient. An empty `low` does not get
    // this far, since cv::resize rejects it.
    destination.convertTo(destination, -1, static_cast<double>(destination.cols / low.cols));
    ORVGuidedFilter filter(&data().m_bufferPool);
    filter.SetGuideImg(guide, Upscale::GUIDE_RADIUS, Upscale::GUIDE_EPSILON);
    for (int pass = 0; pass < Upscale::PASSES; ++pass) {
        // Source and destination are the same image, so each pass smooths the result of the one
        // before, while the guide stays as set above.
        filter.Filter(guide, destination, destination, nullptr);
    }
    // The filter's local linear fits can undershoot beside strong edges, so this comes after the
    // last pass; values above 0 are left as they are.
    cv::threshold(destination, destination, 0.0, 0.0, cv::THRESH_TOZERO);
    filter.releaseBuffers();
    return true;
}

bool ORV_Mesh_Producer_Module::ProcessFrame(ORVCommonData* common) {
    m_pCommonData = common;
    ORVCommonStereoData& d = data();
    if (setInputsEnable) {
        SetInputs();
        STEREO_LOG(logDEBUG1) << "Inputs were set";
    }
    // Clearing comes before the early return below, so a frame without disparity leaves empty
    // meshes instead of those of the previous frame.
    ClearMeshData();
    level = 0;
    // The left image alone decides which pair is taken, so left and right always come from the
    // same stage.
    if (d.m_leftUnfiltered.data != nullptr && d.m_leftUnfiltered.total() != 0) {
        leftImage = d.m_leftUnfiltered;
        rightImage = d.m_rightUnfiltered;
    } else {
        leftImage = d.m_leftRectified;
        rightImage = d.m_rightRectified;
    }
    const bool right = rightMeshEnable != 0.0f;
    // A missing right disparity matters only if a right mesh is wanted. This counts as success,
    // not failure.
    if (d.m_leftDisparity[level].empty() || (right && d.m_rightDisparity[level].empty())) {
        STEREO_LOG(logDEBUG1) << "No disparity for the mesh: empty meshes";
        return true;
    }

    cv::Mat a, b, c;
    PreprocessImgs(a, b, c, true);
    cv::Mat rightA, rightB, rightC;
    if (right) {
        PreprocessImgs(rightA, rightB, rightC, false);
    }
    d.m_meshVertices.clear();
    d.m_meshTexCoords.clear();
    d.m_meshTriangles.clear();
    d.m_meshAux.clear();
    StereoTimer timer;
    const cv::Mat unused;
    ComputeMesh(a, b, c, unused, unused, unused, frontVertices, frontVertexAux, frontTexCoords, frontFaces,
                backVertices, backVertexAux, backTexCoords, backFaces, false);
    timer.log("compute mesh");
    // The texture step follows ComputeMesh, whose back mesh it serves, and precedes the export.
    // Without separate outputs the back mesh simply shares the left image's pixels.
    if (separateOutputsEnable != 0.0f) {
        timer.restart();
        CreateBackTexture(backTexture, false);
        timer.log("Back texture");
    } else {
        backTexture = leftImage;
    }
    if (right) {
        timer.restart();
        ComputeMesh(rightA, rightB, rightC, unused, unused, unused, rightFrontVertices, rightFrontVertexAux,
                    rightFrontTexCoords, rightFrontFaces, rightBackVertices, rightBackVertexAux, rightBackTexCoords,
                    rightBackFaces, false);
        timer.log("compute right mesh");
        for (MeshPointArray* vertices : {&rightFrontVertices, &rightBackVertices}) {
            for (cv::Vec3f& v : *vertices) {
                // The vertices still hold (column, row, disparity) here, so adding the disparity
                // moves a right-view column to its match in the left view: column 100 with
                // disparity 12 becomes 112. This must happen before PrepareOutputs.
                v[0] += v[2];
            }
        }
        for (MeshPointArray* aux : {&rightFrontVertexAux, &rightBackVertexAux}) {
            for (cv::Vec3f& x : *aux) {
                x[1] = -x[1];
            }
        }
    }
    PrepareOutputs();
    // The pivot and angle come from the left view's smoothed disparity, even when a right mesh was
    // made.
    ComputeRotParameters(a);
    return true;
}

}  // namespace ORV_STEREO
