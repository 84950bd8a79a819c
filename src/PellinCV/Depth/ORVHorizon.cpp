/*
 * Turns the device angles into a horizon state and a ground polygon in pixels.
 * ComputeAdjustedIMUAngles has to run first, since ComputeHorizon reads the angles it stores.
 * ComputeHorizon turns a copy of the left camera to that attitude and tests the rays through the
 * four image corners; only when they disagree does ComputeGroundPolygon project two far points of
 * the horizontal plane and cut the frame along the line through them. Results travel in the shared
 * data object, whose horizon fields are reset at the start of each run.
 */
#include "src/PellinCV/Depth/ORVHorizon.h"

#include <cmath>
#include <initializer_list>

#include "src/PellinCV/Depth/ORVCameraModel.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {

cv::Matx33f attitudeRotation(float x, float y, float z) {
    const float cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z),
                sz = std::sin(z);
    const cv::Matx33f rx(1.0f, 0.0f, 0.0f, 0.0f, cx, -sx, 0.0f, sx, cx);
    const cv::Matx33f ry(cy, 0.0f, sy, 0.0f, 1.0f, 0.0f, -sy, 0.0f, cy);
    const cv::Matx33f rz(cz, -sz, 0.0f, sz, cz, 0.0f, 0.0f, 0.0f, 1.0f);
    return rz * ry * rx;
}

// Reads the angles back from the product Rz Ry Rx, where m(2,0) is -sin y, m(2,1) is cos y sin x
// and m(1,0) is sin z cos y. The common factor cos y cancels inside atan2 as long as it is
// positive, so this inverts attitudeRotation for y strictly between -90 and 90 degrees.
cv::Vec3f attitudeAngles(const cv::Matx33f& m) {
    return {std::atan2(m(2, 1), m(2, 2)), -std::asin(m(2, 0)), std::atan2(m(1, 0), m(0, 0))};
}

namespace {

// Inverse by cofactors; the zero matrix for a determinant of exactly 0.
cv::Matx33f inverse3(const cv::Matx33f& m) {
    const float det = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
                      m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
                      m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
    if (det == 0.0f)
        return cv::Matx33f::zeros();
    const float k = 1.0f / det;
    // The transposed cofactors times 1/det. For a diagonal matrix 2, 4, 5 the determinant is 40
    // and the first element becomes 20 / 40 = 0.5.
    return cv::Matx33f((m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) * k, (m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2)) * k,
                       (m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)) * k, (m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2)) * k,
                       (m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0)) * k, (m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2)) * k,
                       (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0)) * k, (m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1)) * k,
                       (m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)) * k);
}

float cross(const cv::Point2f& u, const cv::Point2f& v) { return u.x * v.y - u.y * v.x; }

// Where the line a + t d meets the line through e0 along e: t = cross(e0 - a, e) / cross(d, e).
// Nearly parallel lines give (0, 0), which is a placeholder and not a crossing.
cv::Point2f crossing(const cv::Point2f& a, const cv::Point2f& d, const cv::Point2f& e0, const cv::Point2f& e) {
    const float denominator = cross(d, e);
    if (std::abs(denominator) < 1.1920929e-7f)
        return {0.0f, 0.0f};
    return a + d * (cross(e0 - a, e) / denominator);
}

// A horizon point far along the world's ground plane; a point behind the
// camera is replaced by its mirror, which swaps the sides.
cv::Point2f horizonPoint(const ORVTransformedCameraModel& camera, float x, float y, bool& flip) {
    cv::Vec2f p = camera.worldToScreenProjection(cv::Vec3f(x, y, 0.0f), true);
    if (p[0] == CameraModel::BEHIND_CAMERA) {
        p = camera.worldToScreenProjection(cv::Vec3f(-x, -y, 0.0f), true);
        // Toggled rather than set, so that two mirrored points cancel out and only a single one
        // swaps the sides.
        flip = !flip;
    }
    return {p[0], p[1]};
}

}  // namespace

void ComputeAdjustedIMUAngles(ORVCommonStereoData* data, const cv::Vec<float, 3>& angles) {
    for (int i = 0; i < 3; ++i) {
        data->m_imuAnglesOrig[i] = angles[i];
        data->m_imuAngles[i] = angles[i];
    }
    // Without a bootstrapped alignment the raw angles stored above remain in force as the adjusted
    // ones.
    if (!data->m_bAlignmentBootstrapped)
        return;
    const float* a = data->m_alignmentModel.eulerAngles;
    // If the measured angles equal the alignment angles the product is the identity, and all
    // adjusted angles come out as 0.
    const cv::Matx33f m =
        attitudeRotation(angles[0], angles[1], angles[2]) * inverse3(attitudeRotation(a[0], a[1], a[2]));
    const cv::Vec3f adjusted = attitudeAngles(m);
    for (int i = 0; i < 3; ++i)
        data->m_imuAngles[i] = adjusted[i];
    STEREO_LOG(logDEBUG1) << "IMU/6DOF angles adjusted";
}

void ComputeHorizon(ORVCommonData* data) {
    // Reset before the first return, so that a frame without IMU data cannot keep the previous
    // frame's polygon.
    data->m_horizonState = FrameRecord::HORIZON_NOT_COMPUTED;
    data->m_bGroundPolygonValid = false;
    data->m_groundPolygonFlag = false;
    data->m_groundPolygonSize = 0;
    if (!data->m_bImuValid) {
        STEREO_LOG(logDEBUG1) << "No IMU data, skipping horizon computation";
        return;
    }
    ORVTransformedCameraModel camera = data->m_leftCamera;
    // The z angle is left at 0 because a turn about the vertical axis does not change the height
    // of a ray and so does not move the horizon. The transpose of a rotation is its inverse, which
    // gives world to camera.
    camera.worldToCameraRotation = attitudeRotation(data->m_imuAngles[0], data->m_imuAngles[1], 0.0f).t();
    camera.cameraToWorldRotation = inverse3(camera.worldToCameraRotation);
    camera.translation = cv::Vec3f(0.0f, 0.0f, 0.0f);
    const float w = static_cast<float>(camera.width - 1), h = static_cast<float>(camera.height - 1);
    int below = 0, above = 0;
    for (const cv::Vec2f& corner : {cv::Vec2f(0.0f, 0.0f), cv::Vec2f(w, 0.0f), cv::Vec2f(0.0f, h), cv::Vec2f(w, h)}) {
        // World z points down: a positive z means the corner's ray goes below the horizon. A ray
        // with z of exactly 0 counts for neither side, so the state then becomes CROSSING.
        const float z = camera.imgToWorldProjection(corner, Horizon::FAR)[2];
        below += z > 0.0f ? 1 : 0;
        above += z < 0.0f ? 1 : 0;
    }
    if (above == 4) {
        data->m_horizonState = Horizon::LOOKING_UP;
        STEREO_LOG(logDEBUG1) << "Looking up, no horizon line";
    } else if (below == 4) {
        data->m_horizonState = Horizon::LOOKING_DOWN;
        STEREO_LOG(logDEBUG1) << "Looking down, no horizon line and no skies are expected";
    } else {
        STEREO_LOG(logDEBUG1) << "Horizon is crossing the frame";
        data->m_horizonState = Horizon::CROSSING;
        data->m_bGroundPolygonValid = ComputeGroundPolygon(camera, data);
        data->m_groundPolygonImageSize = cv::Size(camera.width, camera.height);
    }
}

bool ComputeGroundPolygon(ORVTransformedCameraModel& camera, ORVCommonData* data) {
    const float w = static_cast<float>(camera.width - 1), h = static_cast<float>(camera.height - 1);
    bool flip = false;
    const cv::Point2f a = horizonPoint(camera, -Horizon::FAR, -Horizon::FAR, flip);
    const cv::Point2f b = horizonPoint(camera, Horizon::FAR, -Horizon::FAR, flip);
    const cv::Point2f d = b - a;
    const cv::Point2f tl(0.0f, 0.0f), tr(w, 0.0f), br(w, h), bl(0.0f, h);
    // One bit per corner (top left 1, top right 2, bottom right 4, bottom left 8), set when the
    // corner lies on the sky side of the directed line. For a 640 x 480 frame with a = (-1000,
    // 240) and b = (1000, 240) the two top corners give 3, and the polygon is (0, 240), (639,
    // 240), (639, 479), (0, 479).
    int code = 0;
    code |= cross(tl - a, d) > 0.0f ? 1 : 0;
    code |= cross(tr - a, d) > 0.0f ? 2 : 0;
    code |= cross(br - a, d) > 0.0f ? 4 : 0;
    code |= cross(bl - a, d) > 0.0f ? 8 : 0;
    if (flip)
        code ^= 15;
    // All four sides are cut although a case uses only two of them. For a level horizon the top
    // and bottom cuts are the (0, 0) placeholder, and cases 3 and 12 do not read them.
    const cv::Point2f il = crossing(a, d, tl, cv::Point2f(0.0f, h));
    const cv::Point2f it = crossing(a, d, tl, cv::Point2f(w, 0.0f));
    const cv::Point2f ir = crossing(a, d, tr, cv::Point2f(0.0f, h));
    const cv::Point2f ib = crossing(a, d, bl, cv::Point2f(w, 0.0f));
    const auto store = [data](std::initializer_list<cv::Point2f> vertices, bool atTop) {
        int count = 0;
        for (const cv::Point2f& p : vertices)
            data->m_groundPolygon[count++] = p;
        // Unused slots repeat the last vertex, so a triangle fills slots 3 and 4 with its third
        // point.
        for (int i = count; i < 5; ++i)
            data->m_groundPolygon[i] = data->m_groundPolygon[count - 1];
        data->m_groundPolygonSize = count;
        data->m_groundPolygonFlag = atTop;
    };
    // Each polygon joins the two cuts with the corners whose bits are clear. The flag tells that
    // the ground lies above the line in the image; in cases 6 and 9 this depends on the slant, for
    // example it.x = 400 and ib.x = 200 in case 6 put the left region above it.
    switch (code) {
        case 1: store({il, it, tr, br, bl}, false); break;
        case 2: store({it, ir, br, bl, tl}, false); break;
        case 3: store({il, ir, br, bl}, false); break;
        case 4: store({ir, ib, bl, tl, tr}, true); break;
        case 6: store({it, ib, bl, tl}, it.x > ib.x); break;
        case 7: store({il, ib, bl}, false); break;
        case 8: store({il, ib, br, tr, tl}, true); break;
        case 9: store({ib, it, tr, br}, ib.x > it.x); break;
        case 11: store({ib, ir, br}, false); break;
        case 12: store({ir, il, tl, tr}, true); break;
        case 13: store({ir, it, tr}, true); break;
        case 14: store({it, il, tl}, true); break;
        // Codes 0 and 15 leave all corners on one side; 5 and 10 would need opposite corners
        // separated from the other two, which one straight line cannot do.
        default: STEREO_LOG(logERROR) << "Unexpected hash value!"; return false;
    }
    return true;
}

}  // namespace ORV_STEREO
