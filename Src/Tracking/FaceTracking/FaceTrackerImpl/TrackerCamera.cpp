/*
 * Turns camera information and frame sizes into what the tracking pipeline reads: a rigid pose, an
 * upright image decorator with a focal length, and the ratio between image and texture. The stored
 * camera information carries the input rotation from which the upright size is worked out, so
 * updateCameraInfo has to run before a frame is measured or decorated. A change of camera type or
 * frame size is applied directly to the Frame passed in, which is where the followed faces live.
 */
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/TrackerCamera.h"

#include "Src/BrevantTracking/Math/SimilarityTransform.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/Formats/ColorSpace.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace BV::Tracking::Face {

namespace {

// Frames of sizes this close to one aspect ratio keep their faces.
constexpr float ASPECT_TOLERANCE_PIXELS = 4.0f;

// The largest-component method: of 4w² = 1 + trace and 4q_i² = 1 + 2·m_ii − trace the
// largest gives its component by a square root (always of at least 1, as the four sum
// to 4), the other three come from sums and differences of the off-diagonal entries.
std::array<float, 4> largestComponentQuaternion(const SimilarityTransform3D<float>& m) {
    const float trace = m.at(0, 0) + m.at(1, 1) + m.at(2, 2);
    int i = 0;
    for (int d = 1; d < 3; ++d)
        if (m.at(d, d) > m.at(i, i))
            i = d;
    std::array<float, 4> q{};
    // The identity has trace 3, so 4 beats 0, r is 2 and q is {0, 0, 0, 1}. A half turn about x,
    // diagonal 1, −1, −1, has trace −1, so 0 loses to 4 and the branch below gives {1, 0, 0, 0},
    // where dividing by this branch's r would divide by zero.
    if (1 + trace >= 1 + 2 * m.at(i, i) - trace) {
        const float r = std::sqrt(1 + trace);
        q = {(m.at(2, 1) - m.at(1, 2)) / (2 * r), (m.at(0, 2) - m.at(2, 0)) / (2 * r),
             (m.at(1, 0) - m.at(0, 1)) / (2 * r), r / 2};
        return q;
    }
    // i, j and k stay in cyclic order, so the difference used for w has the same sign as the
    // matching component of the first branch.
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const float r = std::sqrt(1 + 2 * m.at(i, i) - trace);
    q[static_cast<std::size_t>(i)] = r / 2;
    q[static_cast<std::size_t>(j)] = (m.at(j, i) + m.at(i, j)) / (2 * r);
    q[static_cast<std::size_t>(k)] = (m.at(k, i) + m.at(i, k)) / (2 * r);
    q[3] = (m.at(k, j) - m.at(j, k)) / (2 * r);
    return q;
}

int redChannelIndex(::BV::ColorSpace colorSpace) {
    switch (colorSpace) {
        case ::BV::ColorSpace::ARGB: return 1;
        case ::BV::ColorSpace::BGR:
        case ::BV::ColorSpace::BGRA: return 2;
        default: return 0;
    }
}

// Raw pixel → upright pixel as the frame conversions turn pictures: quarter turns
// clockwise, then the flips of the turned picture, moved so the upright image
// starts at the origin.
AffineTransform2D<float> uprightFromRaw(RectTransform transform, Size<int> raw) {
    // Exact table values keep quarter turns free of the rounding that std::cos and std::sin would
    // bring. quarterTurns() is used as an index, so it must lie in 0 to 3.
    static constexpr float COS[] = {1, 0, -1, 0};
    static constexpr float SIN[] = {0, 1, 0, -1};
    const float c = COS[transform.quarterTurns()];
    const float s = SIN[transform.quarterTurns()];
    const float flipY = (transform.code & RectTransform::FLIP_Y) ? -1.0f : 1.0f;
    const float flipX = (transform.code & RectTransform::FLIP_X) ? -1.0f : 1.0f;
    AffineTransform2D<float> forward{0, 0, flipX * c, flipY * s, -flipX * s, flipY * c};
    // The corner pixel centres of the raw image bound the upright one.
    const float right = static_cast<float>(raw.width - 1), bottom = static_cast<float>(raw.height - 1);
    float lowX = INFINITY, lowY = INFINITY;
    for (Point<float> corner : {Point<float>{0, 0}, {right, 0}, {0, bottom}, {right, bottom}}) {
        const Point<float> p = forward(corner);
        lowX = std::min(lowX, p.x);
        lowY = std::min(lowY, p.y);
    }
    // For a 640×480 raw image turned once, the corner (0, 479) lands on x = −479, so tx becomes
    // 479 and raw (0, 0) maps to (479, 0), the top right of the 480-wide upright image.
    forward.tx = -lowX;
    forward.ty = -lowY;
    return forward;
}

// The inverse of a turn-and-flip map: its linear part is orthogonal.
AffineTransform2D<float> inverted(const AffineTransform2D<float>& t) {
    // Transposing, which exchanges b and c, inverts the linear part, and the shift is then carried
    // back through it. For the turn with tx = 479 this gives tx = 0 and ty = 479, so (479, 0)
    // returns to (0, 0). A map with scale or shear would come out wrong.
    AffineTransform2D<float> out{0, 0, t.a, t.c, t.b, t.d};
    out.tx = -(out.a * t.tx + out.c * t.ty);
    out.ty = -(out.b * t.tx + out.d * t.ty);
    return out;
}

}  // namespace

TrackingMode effectiveTrackingMode(const Parameters& parameters, bool preciseTrackingOnPhoto) {
    const TrackerOptions& options = parameters.trackerOptions;
    const bool photo = options.recordingState == 1 || options.recordingState == 3;
    // The mode returned here also decides the time limit, so such a photo gets 500 ms for the
    // pipeline instead of 8 ms.
    if (options.trackingMode == 2 && photo && preciseTrackingOnPhoto)
        return 0;
    return options.trackingMode;
}

std::int64_t pipelineTimeLimitNs(TrackingMode mode) {
    return mode == 0 ? PipelineTimeLimits::PRECISE_NS : PipelineTimeLimits::REAL_TIME_NS;
}

bool TrackerCamera::updateCameraInfo(const CameraInfo& info, Frame& frame) {
    // Compared before cameraInfo_ is overwritten below, or a change could never be seen. The new
    // information is stored even for an unchanged type, as its rotation, pose and field of view
    // are read later.
    const bool changed = info.type() != cameraInfo_.type();
    if (changed)
        frame = Frame();
    cameraInfo_ = info;
    const glm::mat4& pose = info.pose();
    SimilarityTransform3D<float> rotation;
    // glm stores columns first, so pose[c][r] is row r, column c.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rotation.at(r, c) = pose[c][r];
    // Passing through a unit quaternion leaves a pure rotation even if the incoming matrix has
    // drifted a little. The largest component is at least 0.5, so the length of a finite pose is
    // well above zero.
    std::array<float, 4> q = largestComponentQuaternion(rotation);
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length > 0)
        for (float& v : q)
            v /= length;
    const SimilarityTransform3D<float> unit = quaternionToMatrix(q);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            cameraPose_[static_cast<std::size_t>(4 * r + c)] = unit.at(r, c);
        // The translation is glm's fourth column and goes unchanged to indices 3, 7 and 11.
        cameraPose_[static_cast<std::size_t>(4 * r + 3)] = pose[3][r];
    }
    return changed;
}

Size<int> TrackerCamera::uprightSizeOf(Size<int> imageSize) const {
    if (cameraInfo_.inputTransform().swapsAxes())
        return {imageSize.height, imageSize.width};
    return imageSize;
}

void TrackerCamera::updateImageResolution(Size<int> imageSize, Frame& frame) {
    const Size<int> upright = uprightSizeOf(imageSize);
    // The upright sizes are compared, so a new input rotation that exchanges the sides counts as a
    // new resolution even when the raw size stays the same.
    if (upright.width == uprightSize_.width && upright.height == uprightSize_.height)
        return;
    const auto oldW = static_cast<float>(uprightSize_.width), oldH = static_cast<float>(uprightSize_.height);
    const auto newW = static_cast<float>(upright.width), newH = static_cast<float>(upright.height);
    bool aspectKept = false;
    // Before the first frame the stored size is 0×0, so the aspect counts as changed and the
    // sessions are cleared. The difference is measured in pixels of the narrower frame: 640×480 to
    // 1280×960 gives 0 and keeps the faces, while 1280×720 gives about 213 and drops them.
    if (oldW > 0 && oldH > 0 && newW > 0 && newH > 0) {
        aspectKept = oldW < newW ? std::fabs(oldW - oldH * newW / newH) < ASPECT_TOLERANCE_PIXELS
                                 : std::fabs(newW - newH * oldW / oldH) < ASPECT_TOLERANCE_PIXELS;
    }
    std::vector<TrackingSession>& sessions = TrackingSession::getOrCreateSessions(frame);
    if (aspectKept) {
        // One factor, taken from the widths, serves both axes: from 640 to 1280 it is 2, and a
        // shape point at (100, 50) moves to (200, 100).
        const SimilarityTransform2D<float> scale{newW / oldW, 0, 0, 0};
        for (TrackingSession& session : sessions) {
            for (auto& shape : session.shapes)
                if (!shape->isNone())
                    shape->transformBasis2D(scale);
            session.reset();
        }
    } else {
        sessions.clear();
    }
    uprightSize_ = upright;
}

BoxBlurInterpolationFactory TrackerCamera::getImageDecoratorFactory(::BV::ColorSpace colorSpace) {
    BoxBlurInterpolationFactory factory;
    factory.setKernelWidth(3);
    factory.setKernelHeight(3);
    factory.setChannelIndex(redChannelIndex(colorSpace));
    return factory;
}

Polymorphic<ImageDecorator> TrackerCamera::getImageDecorator(const ImageBase& image) const {
    const int channels = std::max(1, bytesPerPixelOfColorSpace(image.colorSpace));
    const ImageCRef pixels(image.data, image.height, image.width, static_cast<int>(image.bytesPerRow), channels);
    const Polymorphic<ImageDecorator> base(getImageDecoratorFactory(image.colorSpace).create(pixels));
    // The none result is handed on, and the caller then sets no picture on the frame.
    if (base.isNone())
        return base;
    const Size<int> raw{image.width, image.height};
    const Size<int> upright = uprightSizeOf(raw);
    // Sampling starts from an upright pixel and needs the raw one, hence the inverse map. The size
    // arguments are height first, then width.
    AffineTransformImageDecorator decorator(*base, inverted(uprightFromRaw(cameraInfo_.inputTransform(), raw)),
                                            upright.height, upright.width);
    // Half the upright height over the tangent of half the vertical angle: 640 pixels at 60
    // degrees give 320 / 0.577, about 554. The same value serves both axes.
    const float f = 0.5f * static_cast<float>(upright.height) /
                    std::tan(cameraInfo_.transformedVerticalFieldOfView() * static_cast<float>(M_PI) / 180.0f * 0.5f);
    // Pixel centres lie on whole numbers, so the middle of 480 columns is 239.5, not 240.
    decorator.setCamera(
        {f, f, (static_cast<float>(upright.width) - 1) / 2, (static_cast<float>(upright.height) - 1) / 2});
    return Polymorphic<ImageDecorator>(decorator);
}

float TrackerCamera::trackingScale(Size<int> imageSize, std::optional<Size<int>> textureSize) const {
    if (!textureSize)
        return 1.0f;
    const Size<int> upright = uprightSizeOf(imageSize);
    // An upright 720×1280 over a 360×320 texture has ratios 2 and 4 and gives 4.
    return std::max(static_cast<float>(upright.width) / static_cast<float>(textureSize->width),
                    static_cast<float>(upright.height) / static_cast<float>(textureSize->height));
}

}  // namespace BV::Tracking::Face
