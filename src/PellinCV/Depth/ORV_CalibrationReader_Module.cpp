/*
 * Loads a stereo calibration from a memory buffer or a file, writes it into the shared record and
 * builds both camera models from it. ProcessFrame repeats the attempt until one succeeds and then
 * does nothing more. ReadCalibration works in a fixed order: publish the lookup tables, check the
 * version, copy the header into the record, apply the requested sizes and zoom there, then set up
 * the cameras. The helpers read and write the record's copy through slot and setSlot, so they need
 * commonData to be set. The transform functions at the end take the record as an argument and keep
 * no state.
 */
#include "src/PellinCV/Depth/ORV_CalibrationReader_Module.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "src/PellinCV/Depth/ORVCameraModel.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVGeometryUtils.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {

using namespace CalibrationReader;
using namespace CalibBuffer;

namespace {

// A device ID is pasted into a path: letters, digits, '_' and '-' only.
bool safeDeviceId(const std::string& id) {
    // Neither '/' nor '.' passes, so an ID cannot lead to another directory; an empty ID does
    // pass. The cast is needed because isalnum is undefined for negative char values.
    for (const char c : id)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
            return false;
    return true;
}

void publish(ORVLUTPair& pair, const cv::Mat& left, const cv::Size& leftSize, const cv::Mat& right,
             const cv::Size& rightSize) {
    // Assigning a Mat copies its header and shares the elements, so nothing is duplicated here.
    pair.left = left;
    pair.right = right;
    pair.values[0] = leftSize.width;
    pair.values[1] = leftSize.height;
    pair.values[2] = rightSize.width;
    pair.values[3] = rightSize.height;
}

}  // namespace

ORV_CalibrationReader_Module::ORV_CalibrationReader_Module(const std::string& name, const std::string& id,
                                                           const std::string& video, const std::string& path,
                                                           bool useDeviceId, const std::string& metadataPath,
                                                           bool photo, const unsigned char* bytes, int byteCount,
                                                           bool inverse)
    : ORVModule(name), photoMode(photo), inverseTables(inverse) {
    (void)metadataPath;
    // Otherwise the ID stays empty, also in the path and the log lines.
    if (useDeviceId)
        deviceId = id;
    // A buffer takes precedence over the path, which is then not even stored. A negative count
    // gives an empty buffer, and ReadCalibration treats that as no buffer.
    if (bytes != nullptr) {
        buffer.assign(bytes, bytes + std::max(byteCount, 0));
        STEREO_LOG(logDEBUG1) << "Using a .clb buffer of size " << byteCount;
    } else {
        calibrationPath = path;
        pathIsFile = isFile(path);
        if (!pathIsFile)
            STEREO_LOG(logDEBUG1) << "Metadata file read is not supported, need to enable using ORV_ENABLE_METADATA";
    }
    videoName = video;
    m_params[PARAM_DEV_MODE] = 0.0f;
    // -1 means that no override was requested; the size overrides return early on it. A zoom of 1
    // likewise leaves the focal lengths alone.
    m_params[PARAM_RECTIFIED_WIDTH] = m_params[PARAM_INPUT_WIDTH] = m_params[PARAM_INPUT_HEIGHT] = -1.0f;
    m_params[PARAM_ZOOM] = 1.0f;
}

bool ORV_CalibrationReader_Module::SetParam(int id, const void* value) {
    const float v = static_cast<float>(*static_cast<const double*>(value));
    int index = -1;
    switch (id) {
        case StereoParams::DevModeEnable: index = PARAM_DEV_MODE; break;
        case StereoParams::RectifiedWidth: index = PARAM_RECTIFIED_WIDTH; break;
        case StereoParams::OverrideInputWidth: index = PARAM_INPUT_WIDTH; break;
        case StereoParams::OverrideInputHeight: index = PARAM_INPUT_HEIGHT; break;
        case StereoParams::ZoomRatio:
            // Written as a negated comparison so that NaN is refused along with zero and negative
            // values.
            if (!(v > 0.0f)) {
                STEREO_LOG(logERROR) << "Error in parameter value in module " << m_name
                                     << " : tried to set StereoParams::ZoomRatio=" << v;
                return false;
            }
            index = PARAM_ZOOM;
            break;
        default: return false;
    }
    // Only stored here. The values take effect while the calibration is being read, so
    // ProcessFrame does not apply one that is set after a successful read.
    m_params[index] = v;
    logParameterLine(m_name, id, v);
    return true;
}

bool ORV_CalibrationReader_Module::ProcessFrame(ORVCommonData* data) {
    commonData = dynamic_cast<ORVCommonStereoData*>(data);
    m_pCommonData = commonData;
    if (commonData == nullptr)
        throw std::runtime_error("Null common data pointer received");
    if (commonData->m_bTerminate && m_bFirstModule) {
        STEREO_LOG(logDEBUG1) << "Termination signal received";
        return false;
    }
    // The record already holds the tables, header values and cameras from the successful read.
    if (calibrationRead)
        return true;
    if (ReadCalibration())
        return true;
    // Retried, and reported, on every frame.
    STEREO_LOG(logDEBUG1) << "Bad or unsupported calibration format - " << deviceId;
    return false;
}

// A path that is a file is used as it stands; otherwise it is a directory with one subfolder per
// device ID.
std::string ORV_CalibrationReader_Module::calibrationFile() const {
    return pathIsFile ? calibrationPath : calibrationPath + "/Tarnwick_" + deviceId + "/tarnwick.clb";
}

bool ORV_CalibrationReader_Module::ReadCalibration() {
    ORV_CalibData calibration;
    if (buffer.empty()) {
        if (!pathIsFile) {
            // Checked only when the ID becomes part of the path; a buffer or a direct file path
            // does not use it.
            if (!safeDeviceId(deviceId)) {
                STEREO_LOG(logERROR) << "Invalid device ID: only letters, digits, '_' and '-' are accepted";
                return false;
            }
            STEREO_LOG(logDEBUG1) << "Reading calibration for device ID " << deviceId;
        }
        if (!calibration.Initialize(calibrationFile(), photoMode, inverseTables)) {
            STEREO_LOG(logDEBUG1) << "Can't read calibration";
            return false;
        }
    } else {
        STEREO_LOG(logDEBUG1) << "Parsing a clb buffer";
        if (!calibration.Initialize(buffer, photoMode, inverseTables)) {
            STEREO_LOG(logDEBUG1) << "Can't parse calibration buffer";
            return false;
        }
    }
    ORVCommonStereoData& d = *commonData;
    publish(d.m_rectLUT, calibration.leftLUT.table, calibration.leftLUT.inputSize, calibration.rightLUT.table,
            calibration.rightLUT.inputSize);
    // Inverse tables are published with their target size, where the forward ones carry the input
    // size.
    if (inverseTables)
        publish(d.m_inverseLUT, calibration.leftInverseLUT.table, calibration.leftInverseLUT.targetSize,
                calibration.rightInverseLUT.table, calibration.rightInverseLUT.targetSize);
    header = calibration.header;
    const float version = header[VERSION];
    STEREO_LOG(logDEBUG1) << "Calibration version=" << version;
    // A refused calibration's tables stay published, but nothing rectifies through them:
    // the calibration is not marked loaded and the run stops here.
    if (static_cast<double>(version) < OLDEST_VERSION) {
        STEREO_LOG(logERROR) << "Calibration version is too old and not supported.";
        return false;
    }
    d.m_bRightPrimary = photoMode;
    d.m_videoName = videoName;
    d.m_calibrationType = static_cast<int>(header[TYPE]);
    d.m_bCalibrationLoaded = true;
    d.m_bRectificationEnabled = true;  // the pre-processors rectify through the published tables
    // Must come before the overrides, which change the record's copy. The header member keeps the
    // values as they were read.
    std::memcpy(d.m_calibration.data(), header.data(), HEADER_BYTES);
    OverrideInputWidth();
    OverrideInputHeight();
    OverrideRectifiedWidth();
    // Both focal slots are scaled, so the photo mode does not matter here. The zoom comes on top
    // of a width override: focal 700 at half the width becomes 350, and a zoom of 1.5 makes it
    // 525.
    for (const int focal : {230, 233})
        setSlot(focal, slot(focal) * m_params[PARAM_ZOOM]);
    // Comes after all slot changes, because the cameras take their values from the slots only
    // once.
    SetupCameraModels();
    // Set last: if an override throws, this stays false and the next frame reads the calibration
    // afresh.
    calibrationRead = true;
    return true;
}

// Applies the three sizes without the zoom and without rebuilding the cameras. Repeating it with
// unchanged parameters changes nothing, since the old and the requested size are then equal and
// the scale is 1.
void ORV_CalibrationReader_Module::OverrideDefaultParams() {
    OverrideInputWidth();
    OverrideInputHeight();
    OverrideRectifiedWidth();
}

// Slots count floats while the record is addressed in bytes, so slot 230 lies at byte 920.
float ORV_CalibrationReader_Module::slot(int index) const {
    return commonData->calibrationFloat(static_cast<std::size_t>(index) * sizeof(float));
}

void ORV_CalibrationReader_Module::setSlot(int index, float value) {
    commonData->setCalibrationFloat(static_cast<std::size_t>(index) * sizeof(float), value);
}

void ORV_CalibrationReader_Module::overrideInputSide(int param, int slotIndex, int channel, const char* error) {
    const float requested = m_params[param];
    // -1 and NaN both leave the calibration alone; a value such as 0 gets past this test and is
    // refused below.
    if (!(requested > -1.0f))
        return;
    const float old = slot(slotIndex);
    // The scale divides by old - 1: a side of 1 or less cannot be scaled.
    if (requested < 1.0f || !(old > 1.0f))
        throw std::runtime_error(error);
    setSlot(slotIndex, requested);
    // The tables hold pixel coordinates that start at 0, so the last index is scaled and not the
    // size. From 1281 to 641 the factor is 640 / 1280 = 0.5, and the last column 1280 lands on
    // 640.
    const double scale = (static_cast<double>(requested) - 1.0) / (static_cast<double>(old) - 1.0);
    for (cv::Mat* table : {&commonData->m_rectLUT.left, &commonData->m_rectLUT.right}) {
        if (table->empty())
            continue;
        // Only the chosen coordinate is scaled, 0 for x and 1 for y; the other keeps a factor of
        // 1.
        cv::Scalar factors(1.0, 1.0);
        factors[channel] = scale;
        cv::multiply(*table, factors, *table);
    }
}

void ORV_CalibrationReader_Module::OverrideInputWidth() {
    // The width sits one slot after the height, and photo mode uses the pair two slots further on.
    overrideInputSide(PARAM_INPUT_WIDTH, INPUT_HEIGHT + 1 + (photoMode ? 2 : 0), 0, "Requested an invalid input width");
}

void ORV_CalibrationReader_Module::OverrideInputHeight() {
    overrideInputSide(PARAM_INPUT_HEIGHT, INPUT_HEIGHT + (photoMode ? 2 : 0), 1, "Requested an invalid input height");
}

void ORV_CalibrationReader_Module::OverrideRectifiedWidth() {
    const float w = m_params[PARAM_RECTIFIED_WIDTH];
    if (!(w > -1.0f))
        return;
    // Photo mode has its own set of values: sizes and right centres lie two slots further on, the
    // focal length and left centre three.
    const int m = photoMode ? 1 : 0;
    const int widthSlot = 202 + 2 * m, heightSlot = 201 + 2 * m;
    const int focal = 230 + 3 * m, cx = 231 + 3 * m, cy = 232 + 3 * m;
    const int rightCx = 236 + 2 * m, rightCy = 237 + 2 * m;
    const float old = slot(widthSlot);
    if (w < 1.0f || !(old > 0.0f))
        throw std::runtime_error("Requested invalid rectified image width");
    const float a = w / old;
    setSlot(widthSlot, w);
    // The height follows the width to keep the aspect ratio: 1280 x 720 at width 640 becomes 360.
    // It may turn out fractional, 281.25 at width 500, and is cut to 281 when the camera is set
    // up.
    setSlot(heightSlot, slot(heightSlot) * a);
    // Pixel centres lie at whole numbers, so the image starts at -0.5 and the scaling has to start
    // there too. A centre of 639.5 in 1280 columns becomes 640 * 0.5 - 0.5 = 319.5, again the
    // middle of 640.
    const float newCx = (slot(cx) + 0.5f) * a - 0.5f;
    const float newCy = (slot(cy) + 0.5f) * a - 0.5f;
    setSlot(cx, newCx);
    // The right camera gets the left one's scaled centre; a separate right value is overwritten.
    setSlot(rightCx, newCx);
    setSlot(cy, newCy);
    setSlot(rightCy, newCy);
    // A focal length is a distance and not a position, so it scales without the half-pixel offset.
    setSlot(focal, slot(focal) * a);
}

bool ORV_CalibrationReader_Module::SetupCameraModels() {
    // A new calibration starts without an alignment correction, so the angles are cleared before
    // the transforms are computed from the alignment model.
    for (float& angle : commonData->m_alignmentModel.eulerAngles)
        angle = 0.0f;
    SetupLeftCamera();
    SetupRightCamera();
    return true;
}

namespace {

// Places the camera at x on the baseline with no rotation; width and height lose their fractions
// here.
void setUpCamera(ORVTransformedCameraModel& camera, float cx, float cy, float focal, float width, float height,
                 float x) {
    camera.Initialize(cx, cy, focal, static_cast<int>(width), static_cast<int>(height), false);
    camera.translation = cv::Vec3f(x, 0.0f, 0.0f);
    camera.SetRotationMatrixEuler(0.0f, 0.0f, 0.0f);
}

// Copies the header back out of the record, so overrides and zoom are included, unlike in the
// header member.
ORVCalibHeader headerOf(const ORVCommonStereoData& d) {
    ORVCalibHeader h;
    std::memcpy(h.data(), d.m_calibration.data(), HEADER_BYTES);
    return h;
}

}  // namespace

void ORV_CalibrationReader_Module::SetupLeftCamera() {
    const int m = photoMode ? 1 : 0;
    ORVCommonStereoData& d = *commonData;
    // The origin lies midway between the cameras: the left one is at minus half the baseline, the
    // right one at plus half.
    setUpCamera(d.m_leftCamera, slot(231 + 3 * m), slot(232 + 3 * m), slot(230 + 3 * m), slot(202 + 2 * m),
                slot(201 + 2 * m), -slot(BASELINE) / 2.0f);
    d.m_leftHomography = ComputeRectifiedToExtendedLUTTrans(d.m_leftCamera, true);
}

void ORV_CalibrationReader_Module::SetupRightCamera() {
    const int m = photoMode ? 1 : 0;
    ORVCommonStereoData& d = *commonData;
    const ORVCalibHeader published = headerOf(d);
    // An unset right centre falls back to the left one, each coordinate on its own.
    const float cx = isUnsetSlot(published, 236 + 2 * m) ? slot(231 + 3 * m) : slot(236 + 2 * m);
    const float cy = isUnsetSlot(published, 237 + 2 * m) ? slot(232 + 3 * m) : slot(237 + 2 * m);
    setUpCamera(d.m_rightCamera, cx, cy, slot(230 + 3 * m), slot(202 + 2 * m), slot(201 + 2 * m),
                slot(BASELINE) / 2.0f);
    d.m_rightHomography = ComputeRectifiedToExtendedLUTTrans(d.m_rightCamera, false);
}

cv::Matx33f ORV_CalibrationReader_Module::ComputeRectifiedToExtendedLUTTrans(const ORVTransformedCameraModel& camera,
                                                                             bool left) const {
    return rectifiedToExtendedTransform(*commonData, camera, left);
}

// The camera must already have its width and height, since these are passed through while the
// centre and focal length are replaced.
void ConfigureExtendedCamera(const ORVCommonStereoData& data, ORVTransformedCameraModel& camera, bool left) {
    const ORVCalibHeader published = headerOf(data);
    const cv::Point2f p = getExtendedLUTCameraPPoint(published, left);
    const float focal = published[GRID_RESOLUTION] * published[FOCAL_NUMERATOR] / published[FOCAL_DENOMINATOR];
    camera.Initialize(p.x, p.y, focal, camera.width, camera.height, false);
}

cv::Matx33f rectifiedToExtendedTransform(const ORVCommonStereoData& data, const ORVTransformedCameraModel& camera,
                                         bool left) {
    // The work is done on a copy, so the caller's rectified camera keeps its own centre and focal
    // length and can serve as the other end of the transform.
    ORVTransformedCameraModel extended = camera;
    ConfigureExtendedCamera(data, extended, left);
    return data.m_alignmentModel.ComputeTransformationMatrix(camera, extended);
}

}  // namespace ORV_STEREO
