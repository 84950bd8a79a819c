/*
 * Turns relative 3D landmarks into absolute ones by using the known length of one reference vector
 * as the scale. Setup loads the calibration and, when the length has to be measured, prepares the
 * stereo rectification. Each frame then goes through SetFrameData, which splits the two views, and
 * HandleTrackedObject, which runs the base logic on the left view first. An object whose length is
 * known goes straight to the depth equation; otherwise the right view is tracked as well and one
 * length sample is added. All of this shares State, and the lengths in it are keyed by object id.
 */
#include "src/OE/ObjectTracker2D/TrackLogic/TrackLogic3d.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <opencv2/calib3d.hpp>
#include <stdexcept>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"
#include "src/OE/ObjectTracker2D/Tracker/ITracker.h"

namespace OE::ObjectTracker2D {

// Everything Setup derives and the frames build up. `viewSize` is the size of one eye's view, so a
// stereo frame is twice as wide. The rectification matrices are filled when no fixed length is
// configured, and `referenceLengths` gains an id when its median is taken.
struct TrackLogic3d::State {
    TrackLogic3dConfig config;
    cv::Size viewSize;
    StereoCalibration calibration;
    cv::Mat leftRectification, rightRectification, leftProjection, rightProjection, disparityToDepth;
    cv::Mat rightView;
    std::unordered_map<int, std::vector<float>> referenceLengthSamples;
    std::unordered_map<int, float> referenceLengths;

    bool fixed() const { return config.default_reference_vector_length.has_value(); }
    bool fisheye() const { return config.cameraModel == CameraModel::OpencvFisheye; }
};

namespace {

// Log readers know these lines by their source and number.
constexpr std::uint32_t NEGATIVE_DISCRIMINANT_LOG_LINE = 303;
constexpr std::uint32_t POSITIVE_SECOND_ROOT_LOG_LINE = 309;

// Gives an N x 1 float column, or an empty Mat when the key gives no values. The `true` copies the
// numbers, which is needed because the vector dies with this call.
cv::Mat column(const JsonFileReader& section, const std::string& key) {
    const std::vector<float> values = jsonReaderGetFloatVector(section, key, {});
    return values.empty() ? cv::Mat() : cv::Mat(values, true);
}

// Leaves both matrices untouched when the camera's section is absent. Setup relies on this: a left
// matrix that is still empty there means no calibration was given.
void readCamera(const JsonFileReader& section, const std::string& key, cv::Mat& matrix, cv::Mat& distortion) {
    const JsonFileReader camera = jsonReaderChild(section, key);
    if (!Detail::jsonMember(section, key))
        return;
    matrix =
        (cv::Mat_<float>(3, 3) << jsonReaderGetFloat(camera, "fx", 0.0f), 0.0f, jsonReaderGetFloat(camera, "cx", 0.0f),
         0.0f, jsonReaderGetFloat(camera, "fy", 0.0f), jsonReaderGetFloat(camera, "cy", 0.0f), 0.0f, 0.0f, 1.0f);
    distortion = column(camera, "distortion_coefficients");
}

}  // namespace

TrackLogic3d::TrackLogic3d(SteadyClock clock)
    : NeuralTrackLogicBase(std::move(clock)), state(std::make_unique<State>()) {}

TrackLogic3d::~TrackLogic3d() = default;

const TrackLogic3dConfig& TrackLogic3d::Config3d() const { return state->config; }
const cv::Mat& TrackLogic3d::RightView() const { return state->rightView; }
const std::unordered_map<int, float>& TrackLogic3d::ReferenceLengths() const { return state->referenceLengths; }

bool TrackLogic3d::Setup(const std::shared_ptr<FileFactory>& files, std::shared_ptr<SystemConfig> systemConfig,
                         TargetDeviceClass deviceClass, const std::string& cachePath) {
    if (!NeuralTrackLogicBase::Setup(files, systemConfig, deviceClass, cachePath))
        return false;
    State& s = *state;
    s.viewSize = {systemConfig->frameWidth, systemConfig->frameHeight};
    s.config = TrackLogic3dConfig();
    if (!s.config.Load(config->jsonReader, deviceClass))
        return false;
    StereoCalibration& c = s.calibration;
    // A calibration handed over by the system takes precedence as a whole; the "track_logic_3d"
    // section is then not read for any camera value.
    if (systemConfig->stereoCalibration) {
        c = *systemConfig->stereoCalibration;
    } else {
        const JsonFileReader section = jsonReaderChild(*config->jsonReader, "track_logic_3d");
        readCamera(section, "left_camera", c.leftCameraMatrix, c.leftDistortionCoefficients);
        // With a fixed length the depth comes from the left view alone, so the right camera and
        // the pose between the two are not needed.
        if (!s.fixed()) {
            readCamera(section, "right_camera", c.rightCameraMatrix, c.rightDistortionCoefficients);
            c.leftToRightTranslationVector = column(section, "left_to_right_camera_translation_vector");
            c.leftToRightRotationVector = column(section, "left_to_right_camera_rotation_vector");
        }
    }
    if (c.leftCameraMatrix.empty()) {
        OT2D_LOG(LogLevel::ERROR, "[TrackLogic3d/Setup] no left camera calibration");
        return false;
    }
    if (!s.fixed()) {
        // OpenCV's rectification wants one element type throughout.
        const auto wide = [](const cv::Mat& m) {
            cv::Mat out;
            m.convertTo(out, CV_64F);
            return out;
        };
        const cv::Mat K1 = wide(c.leftCameraMatrix), D1 = wide(c.leftDistortionCoefficients);
        const cv::Mat K2 = wide(c.rightCameraMatrix), D2 = wide(c.rightDistortionCoefficients);
        const cv::Mat R = wide(c.leftToRightRotationVector), T = wide(c.leftToRightTranslationVector);
        // Both branches fill the same five matrices: a rotation and a projection per camera, and
        // the matrix that maps a pixel with its disparity to a 3D point. MeasureReferenceLength
        // has to use the same camera model when it undistorts, or its points won't fit these
        // matrices.
        if (s.fisheye())
            cv::fisheye::stereoRectify(K1, D1, K2, D2, s.viewSize, R, T, s.leftRectification, s.rightRectification,
                                       s.leftProjection, s.rightProjection, s.disparityToDepth, 0, cv::Size(), 0.0,
                                       1.0);
        else
            cv::stereoRectify(K1, D1, K2, D2, s.viewSize, R, T, s.leftRectification, s.rightRectification,
                              s.leftProjection, s.rightProjection, s.disparityToDepth, cv::CALIB_ZERO_DISPARITY, -1,
                              cv::Size());
    }
    return true;
}

void TrackLogic3d::SetFrameData(const FrameData& frame) {
    if (state->fixed()) {
        NeuralTrackLogicBase::SetFrameData(frame);
        return;
    }
    // A stereo frame holds the left view in its first `width` columns and the right view in the
    // next. For a 640 x 480 view the frame must be at least 1280 x 480; a smaller one makes OpenCV
    // throw.
    const cv::Size& view = state->viewSize;
    FrameData left = frame;
    left.image = frame.image(cv::Range(0, view.height), cv::Range(0, view.width));
    NeuralTrackLogicBase::SetFrameData(left);
    // This is a window into the frame's pixels, not a copy. If the image wraps memory owned by
    // someone else, that memory must stay valid until HandleTrackedObject has used the view.
    state->rightView = frame.image(cv::Range(0, view.height), cv::Range(view.width, 2 * view.width));
}

void TrackLogic3d::HandleTrackedObject(TrackObject& track, std::shared_ptr<Object>& result, std::uint64_t frameStamp,
                                       const IFilter::StateParams& params, const cv::Point3_<float>& direction) {
    NeuralTrackLogicBase::HandleTrackedObject(track, result, frameStamp, params, direction);
    State& s = *state;
    Object& object = *track.object;
    // A missing reference landmark is std::out_of_range from the lookups and leaves this call:
    // the lifter must fill both of them.
    if (s.fixed()) {
        CalculateAbsolute3dCoordinates(object, *s.config.default_reference_vector_length);
        return;
    }
    // Once an id has its length, the right view is no longer tracked for it, which saves the
    // second network run.
    const auto known = s.referenceLengths.find(object.id);
    if (known != s.referenceLengths.end()) {
        CalculateAbsolute3dCoordinates(object, known->second);
        return;
    }
    // Guesses where the object appears in the right view. A larger box means a nearer object and
    // so a different shift, modelled as linear in the area. With slope 0.5 and intercept -0.1, a
    // 0.2 x 0.4 box has area 0.08 and moves by 0.04 - 0.1 = -0.06. The shift is applied to a copy,
    // so the track's own anchor stays.
    cv::Rect_<float> box = track.anchorBox;
    box.x = box.x + box.width * box.height * s.config.object_box_area_to_offset_on_right_frame_slope +
            s.config.object_box_area_to_offset_on_right_frame_intercept;
    FrameData crop;
    crop.image = PreprocessTrack(s.rightView, box, direction, track.object);
    crop.format = FrameFormat::RGBA;
    std::vector<std::shared_ptr<Object>> right = tracker->Track(crop);
    // No result in the right view means no sample; the object gets no absolute landmarks from this
    // call and the next frame tries again.
    if (right.empty() || !right.front())
        return;
    // Has to come before measuring, which reads the landmarks as fractions of the whole view and
    // not of the crop.
    PostprocessTrack(right.front());
    // Even the sample that completes the median writes no absolute landmarks; they start with the
    // next call for this id.
    AddReferenceLengthSample(object.id, MeasureReferenceLength(object, *right.front()));
}

void TrackLogic3d::AddReferenceLengthSample(int id, float length) {
    std::vector<float>& samples = state->referenceLengthSamples[id];
    samples.push_back(length);
    // The equality lets the median be taken once, when the count is reached; further samples are
    // stored but don't change the length. A configured count of 0 or less is never met, because
    // the list already holds one sample here.
    if (samples.size() != static_cast<std::size_t>(std::max(0, state->config.setup_frames_number)))
        return;
    // nth_element reorders its input, so it works on a copy. Samples 0.30, 0.50, 0.31 give index 3
    // / 2 = 1 and so 0.31: the outlier has no pull. An even count takes the upper of the two
    // middle values.
    std::vector<float> ordered = samples;
    const auto middle = ordered.begin() + static_cast<std::ptrdiff_t>(ordered.size() / 2);
    std::nth_element(ordered.begin(), middle, ordered.end());
    state->referenceLengths[id] = *middle;
}

float TrackLogic3d::MeasureReferenceLength(const Object& left, const Object& right) const {
    const State& s = *state;
    const StereoCalibration& c = s.calibration;
    // Scales the start and end landmarks from view fractions to pixels, then undistorts them.
    // Passing R and P puts the results in rectified pixels, where matching points of the two views
    // differ along one axis. Index 0 is the start, index 1 the end.
    const auto rectified = [&](const Object& object, const cv::Mat& K, const cv::Mat& D, const cv::Mat& R,
                               const cv::Mat& P) {
        const Object::Landmark& a = object.landmarks.at(s.config.reference_vector_start_landmark_key);
        const Object::Landmark& b = object.landmarks.at(s.config.reference_vector_end_landmark_key);
        const std::vector<cv::Point2f> pixels{
            {a.x * static_cast<float>(s.viewSize.width), a.y * static_cast<float>(s.viewSize.height)},
            {b.x * static_cast<float>(s.viewSize.width), b.y * static_cast<float>(s.viewSize.height)}};
        std::vector<cv::Point2f> out;
        if (s.fisheye())
            cv::fisheye::undistortPoints(pixels, out, K, D, R, P);
        else
            cv::undistortPoints(pixels, out, K, D, R, P);
        return out;
    };
    const auto l =
        rectified(left, c.leftCameraMatrix, c.leftDistortionCoefficients, s.leftRectification, s.leftProjection);
    const auto r =
        rectified(right, c.rightCameraMatrix, c.rightDistortionCoefficients, s.rightRectification, s.rightProjection);
    // Each point carries its left position and its disparity, left x minus right x. The transform
    // divides by the homogeneous coordinate, so the points come out in the unit of the
    // calibration's translation vector, and the length does too.
    const std::vector<cv::Point3f> disparities{{l[0].x, l[0].y, l[0].x - r[0].x}, {l[1].x, l[1].y, l[1].x - r[1].x}};
    std::vector<cv::Point3f> points;
    cv::perspectiveTransform(disparities, points, s.disparityToDepth);
    const float dx = points[1].x - points[0].x, dy = points[1].y - points[0].y, dz = points[1].z - points[0].z;
    return static_cast<float>(
        std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy + static_cast<double>(dz) * dz));
}

bool TrackLogic3d::CalculateAbsolute3dCoordinates(Object& object, float length) const {
    const State& s = *state;
    std::vector<std::string> names;
    std::vector<cv::Point2f> pixels;
    // `names`, `pixels` and `undistorted` run in parallel: the same index means the same landmark
    // down to the final loop.
    for (const auto& [name, p] : object.landmarks3D) {
        names.push_back(name);
        pixels.emplace_back(p.x * static_cast<float>(s.viewSize.width), p.y * static_cast<float>(s.viewSize.height));
    }
    std::vector<cv::Point2f> undistorted;
    // Without R and P the results are normalised coordinates, x/z and y/z, instead of pixels. An
    // object without landmarks skips this step, and the lookups below then throw.
    if (!pixels.empty()) {
        if (s.fisheye())
            cv::fisheye::undistortPoints(pixels, undistorted, s.calibration.leftCameraMatrix,
                                         s.calibration.leftDistortionCoefficients);
        else
            cv::undistortPoints(pixels, undistorted, s.calibration.leftCameraMatrix,
                                s.calibration.leftDistortionCoefficients);
    }
    std::unordered_map<std::string, cv::Point2f> normalised;
    for (std::size_t i = 0; i < names.size(); ++i)
        normalised[names[i]] = undistorted[i];
    const cv::Point2f end = normalised.at(s.config.reference_vector_end_landmark_key);
    const cv::Point2f start = normalised.at(s.config.reference_vector_start_landmark_key);
    // The start landmark is taken as the root, at relative depth 0, so its own z is not read.
    const float ze = object.landmarks3D.at(s.config.reference_vector_end_landmark_key).z;
    const float du = end.x - start.x, dv = end.y - start.y;
    // In units of the reference length the start lies at Z * (xs, ys, 1) and the end at (Z + ze) *
    // (xe, ye, 1). Setting their distance to 1 gives A*Z^2 + B*Z + C = 0 for the root depth Z.
    // With start (0, 0), end (0.5, 0) and ze = 0: A = 0.25, B = 0, C = -1, D = 1, so Z = 1 / 0.5 =
    // 2.
    const double A = static_cast<double>(du) * du + static_cast<double>(dv) * dv;
    const float B = 2 * du * ze * end.x + 2 * dv * ze * end.y;
    const float xz = end.x * ze, yz = end.y * ze;
    const double C = static_cast<double>(xz) * xz + static_cast<double>(yz) * yz + static_cast<double>(ze) * ze - 1.0;
    const double D = static_cast<double>(B * B) - 4.0 * A * C;
    if (D < 0) {
        OT2D_LOG_AT(NEGATIVE_DISCRIMINANT_LOG_LINE, LogLevel::ERROR,
                    "Discrimant < 0 when solving quadratic equation for root depth");
        return false;
    }
    const double Z = (-B + std::sqrt(D)) / (2.0 * A);
    // The larger root is the one used. The smaller is also positive when C is above 0 and B below
    // 0; the depth is then ambiguous, which is logged but changes nothing.
    const double other = (-B - std::sqrt(D)) / (2.0 * A);
    if (other > 0 && Logger::isLevelEnabled(LogLevel::WARNING)) {
        // Six decimals with a point whatever the C locale says.
        char digits[64];
        const auto written = std::to_chars(digits, digits + sizeof digits, other, std::chars_format::fixed, 6);
        OT2D_LOG_AT(POSITIVE_SECOND_ROOT_LOG_LINE, LogLevel::WARNING,
                    "Positive second root depth when solving quadratic: %s", std::string(digits, written.ptr));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The sum is still in reference lengths, and `length` turns it into real units. For Z = 2,
        // z = 0 and a length of 0.4 the depth is 0.8, which puts the end at x = 0.5 * 0.8 = 0.4,
        // exactly one reference length from the start.
        const float depth = static_cast<float>((object.landmarks3D.at(names[i]).z + Z) * length);
        const cv::Point2f& p = undistorted[i];
        object.absoluteLandmarks3D[names[i]] = {p.x * depth, p.y * depth, depth};
    }
    return true;
}

}  // namespace OE::ObjectTracker2D
