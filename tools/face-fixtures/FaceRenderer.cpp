/*
 * Draws grey pictures of the face model under random identity, expression, pose, light and
 * background, and returns landmark positions taken from the same projected vertices the drawing
 * uses, so picture and truth agree. Layers go on from back to front: background, hair and neck,
 * the planes by depth, brow, lash and nostril strokes, then blur and noise over the whole.
 * Randomness comes from the caller's generator in statement order, so adding, removing or moving a
 * draw changes what follows for the same seed. The detector square is derived from landmarks
 * alone, without a picture.
 */
#include "tools/face-fixtures/FaceRenderer.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>
#include <opencv2/imgproc.hpp>

namespace QuorFaceFixtures {

namespace {

using namespace FaceLayoutConstants;

constexpr int SHIFT = 4;  // sub-pixel bits of the drawing calls
constexpr double ONE = 1 << SHIFT;
constexpr double DEGREE = 3.141592653589793 / 180.0;
// Where a frontal face detector's square lies on a face, in parts of its side.
constexpr float BOX_BROWS_FROM_TOP = 0.28f;
// Together with the part above the brows this puts the chin at 0.28 + 0.76 = 1.04 sides from the
// top, just outside the square.
constexpr float BOX_BROWS_TO_CHIN = 0.76f;
constexpr float BOX_JAW_WIDTH = 0.85f;

// Converts pixels to the sixteenths that the drawing calls expect with SHIFT: 10.3 becomes 165,
// which they read as 10.3125.
cv::Point fixed(cv::Point2f p) {
    return {static_cast<int>(std::lround(p.x * ONE)), static_cast<int>(std::lround(p.y * ONE))};
}

// Angles are in radians. glm::rotate multiplies on the right, so a vertex is turned by yaw first,
// then pitch, then roll; with roll last, it is a plain turn within the picture plane.
glm::mat3 rotation(double yaw, double pitch, double roll) {
    glm::mat4 r = glm::rotate(glm::mat4(1.0f), static_cast<float>(roll), glm::vec3(0, 0, 1));
    r = glm::rotate(r, static_cast<float>(pitch), glm::vec3(1, 0, 0));
    r = glm::rotate(r, static_cast<float>(yaw), glm::vec3(0, 1, 0));
    return glm::mat3(r);
}

// Fills the first channel only, which is enough for the single-channel pictures drawn here.
cv::Scalar grey(double value) { return cv::Scalar(std::clamp(value, 0.0, 255.0)); }

// Anchors may lie up to a fifth of the picture outside it, so some shapes are cut off by the
// border. How many draws a shape takes depends on its kind: a circle needs none beyond the common
// ones, a rectangle one more, a line three.
void drawClutter(cv::Mat& image, SeededRandom& random, int shapes) {
    const double w = image.cols, h = image.rows;
    for (int i = 0; i < shapes; ++i) {
        cv::Scalar colour = grey(random.uniform(0, 255));
        // One draw per statement: the arguments of a call are evaluated in no fixed order.
        const auto ax = static_cast<float>(random.uniform(-0.2, 1.2) * w);
        const auto ay = static_cast<float>(random.uniform(-0.2, 1.2) * h);
        cv::Point2f a(ax, ay);
        double extent = random.uniform(0.05, 0.4) * w;
        switch (random.index(3)) {
            case 0:
                // The height may be drawn inside the call because it is the only draw in this
                // statement.
                cv::rectangle(image, fixed(a),
                              fixed(a + cv::Point2f(static_cast<float>(extent),
                                                    static_cast<float>(random.uniform(0.05, 0.4) * h))),
                              colour, cv::FILLED, cv::LINE_AA, SHIFT);
                break;
            case 1:
                // SHIFT applies to the radius as well as the centre, hence the factor ONE.
                cv::circle(image, fixed(a), static_cast<int>(extent * 0.5 * ONE), colour, cv::FILLED, cv::LINE_AA,
                           SHIFT);
                break;
            default: {
                const auto dx = static_cast<float>(random.uniform(-1, 1) * extent);
                const auto dy = static_cast<float>(random.uniform(-1, 1) * extent);
                // Thickness is in whole pixels, not shifted. In pictures under 20 pixels wide the
                // upper limit drops below 1, and the maximum keeps the line drawable.
                const int thickness = std::max(1, static_cast<int>(random.uniform(1, 0.05 * w)));
                cv::line(image, fixed(a), fixed(a + cv::Point2f(dx, dy)), colour, thickness, cv::LINE_AA, SHIFT);
            }
        }
    }
}

cv::Mat clutteredBackground(cv::Size size, SeededRandom& random) {
    cv::Mat image(size, CV_8UC1);
    // Declarators are initialised from left to right, so these three draws keep a fixed order. The
    // ramps are centred: a base of 100 with gx = 80 runs from 60 at the left edge to nearly 140 at
    // the right.
    const double base = random.uniform(20, 230), gx = random.uniform(-80, 80), gy = random.uniform(-80, 80);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            image.at<std::uint8_t>(y, x) =
                cv::saturate_cast<std::uint8_t>(base + gx * (x / static_cast<double>(size.width) - 0.5) +
                                                gy * (y / static_cast<double>(size.height) - 0.5));
    drawClutter(image, random, 4 + static_cast<int>(random.index(12)));
    return image;
}

// Blurs first and adds noise afterwards, so the noise stays sharp from pixel to pixel. The empty
// kernel size makes OpenCV derive it from sigma.
void finish(cv::Mat& image, SeededRandom& random) {
    const double sigma = random.uniform(0.3, 1.8);
    cv::GaussianBlur(image, image, cv::Size(0, 0), sigma);
    // Signed 16 bits, because noise is negative half the time; the conversion back saturates, so
    // 250 + 9 ends as 255 and does not wrap.
    cv::Mat noise(image.size(), CV_16SC1);
    // A single draw seeds OpenCV's own generator, so the number of draws taken from the caller
    // does not grow with the picture's size.
    cv::RNG rng(static_cast<std::uint64_t>(random.unit() * 4294967296.0) + 1);
    rng.fill(noise, cv::RNG::NORMAL, 0, random.uniform(0, 7));
    cv::Mat sum;
    image.convertTo(sum, CV_16SC1);
    sum += noise;
    sum.convertTo(image, CV_8UC1);
}

}  // namespace

FaceRender renderFace(const FaceModel& model, cv::Size size, SeededRandom& random) {
    cv::Mat image = clutteredBackground(size, random);

    std::vector<float> shapeValues(SHAPE_UNITS), actionValues(ACTION_UNITS);
    for (float& v : shapeValues)
        v = static_cast<float>(random.uniform(-0.8, 0.8));
    // About five of the 14 units are active in a picture. An active unit takes a second draw, an
    // idle one does not.
    for (float& v : actionValues)
        v = random.unit() < 0.35 ? static_cast<float>(random.uniform(0, 1)) : 0.0f;
    const std::vector<glm::vec3> vertices = deformedVertices(model, shapeValues, actionValues);
    const double yaw = random.uniform(-25, 25) * DEGREE;
    const double pitch = random.uniform(-15, 15) * DEGREE;
    const double roll = random.uniform(-15, 15) * DEGREE;
    const glm::mat3 r = rotation(yaw, pitch, roll);
    // The face is about 2 units wide, hence the half: at 0.4 and a width of 200 the scale is 40
    // and the face covers 80 pixels.
    const double scale = random.uniform(0.30, 0.55) * size.width * 0.5;  // pixels per model unit
    const double margin = scale * 1.3;
    const auto centreX = static_cast<float>(random.uniform(margin, std::max(margin, size.width - margin)));
    // In a wide, low picture the far limit can fall below the margin; the maximum then shrinks the
    // range to the margin itself. With a margin of 71.5 and a height of 100, 28.5 is replaced by
    // 71.5.
    const auto centreY = static_cast<float>(random.uniform(margin, std::max(margin, size.height - margin)));
    const cv::Point2f centre(centreX, centreY);
    std::vector<glm::vec3> turned(vertices.size());
    std::vector<cv::Point2f> projected(vertices.size());
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        // The projection has no perspective: z is kept only for sorting and normals. The model's y
        // points up and the picture's down, hence the minus.
        turned[v] = r * vertices[v];
        projected[v] = {centre.x + static_cast<float>(scale) * turned[v].x,
                        centre.y - static_cast<float>(scale) * turned[v].y};
    }
    // Same pose and projection as the loop above, for points that are not vertices; the two have
    // to stay in step.
    auto at = [&](glm::vec3 p) {
        glm::vec3 q = r * p;
        return cv::Point2f(centre.x + static_cast<float>(scale) * q.x, centre.y - static_cast<float>(scale) * q.y);
    };

    // Contrasts from a cartoon's down to a small real face's.
    const double skin = random.uniform(90, 215);
    const double hair = random.uniform(10, 140);
    // Capped because the brightest skin plus the largest offset would give 275.
    const double sclera = std::min(250.0, skin + random.uniform(0, 60));
    const double iris = skin * random.uniform(0.15, 0.6);
    const double lips = skin * random.uniform(0.55, 0.9);
    const double mouth = skin * random.uniform(0.1, 0.4);
    const double lashes = skin * random.uniform(0.15, 0.7);
    // Hair behind the head, the neck below it.
    cv::ellipse(
        image, fixed(at({0, 0.75f, -0.4f})),
        cv::Size(static_cast<int>(scale * 1.25 * ONE), static_cast<int>(scale * random.uniform(1.1, 1.4) * ONE)),
        std::atan2(r[0][1], r[0][0]) / DEGREE, 0, 360, grey(hair), cv::FILLED, cv::LINE_AA, SHIFT);
    // Drawn after the hair so the neck lies over it, and before the planes so the face covers
    // both.
    cv::ellipse(image, fixed(at({0, -1.3f, -0.4f})),
                cv::Size(static_cast<int>(scale * 0.6 * ONE), static_cast<int>(scale * 0.8 * ONE)), 0, 0, 360,
                grey(skin * 0.7), cv::FILLED, cv::LINE_AA, SHIFT);

    const double lightX = random.uniform(-0.7, 0.7);
    const double lightY = random.uniform(-0.7, 0.7);
    // With z fixed at 1 the light comes from the front, at most about 45 degrees off the viewing
    // axis.
    glm::vec3 light = glm::normalize(glm::vec3(lightX, lightY, 1.0));
    const double ambient = random.uniform(0.35, 0.6);
    std::vector<std::size_t> order(model.planes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The sum of the corners' z orders planes as their mean would. Larger z is nearer to the
    // viewer.
    auto depth = [&](std::size_t p) {
        const auto& c = model.planes[p];
        return turned[static_cast<std::size_t>(c[0])].z + turned[static_cast<std::size_t>(c[1])].z +
               turned[static_cast<std::size_t>(c[2])].z;
    };
    // Far planes first, so nearer ones paint over them. The stable sort keeps planes of equal
    // depth in model order, which makes the picture repeatable.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return depth(a) < depth(b); });
    for (std::size_t p : order) {
        const auto& c = model.planes[p];
        const glm::vec3 a = turned[static_cast<std::size_t>(c[0])];
        // Taken from the turned vertices, where y is still up: there a counter-clockwise plane
        // facing the viewer has a positive z.
        const glm::vec3 normal =
            glm::cross(turned[static_cast<std::size_t>(c[1])] - a, turned[static_cast<std::size_t>(c[2])] - a);
        // Also drops planes without area, whose zero normal could not be normalised below.
        if (normal.z <= 0)
            continue;  // facing away
        double albedo = skin;
        switch (model.regions[p]) {
            case FaceRegion::Sclera: albedo = sclera; break;
            case FaceRegion::Iris: albedo = iris; break;
            case FaceRegion::Lips: albedo = lips; break;
            case FaceRegion::Mouth: albedo = mouth; break;
            case FaceRegion::Skin: break;
        }
        // Runs from ambient to 1. Ambient 0.4 and a cosine of 0.5 give 0.7, so skin of 200 is
        // drawn as 140.
        const double lit = ambient + (1.0 - ambient) * std::max(0.0f, glm::dot(glm::normalize(normal), light));
        const cv::Point corners[3] = {fixed(projected[static_cast<std::size_t>(c[0])]),
                                      fixed(projected[static_cast<std::size_t>(c[1])]),
                                      fixed(projected[static_cast<std::size_t>(c[2])])};
        cv::fillConvexPoly(image, corners, 3, grey(albedo * lit), cv::LINE_AA, SHIFT);
    }

    auto landmark = [&](int l) {
        return projected[static_cast<std::size_t>(model.landmarkVertices[static_cast<std::size_t>(l)])];
    };
    // Small faces still get strokes of one pixel: at scale 10 a lash width of 0.25 rounds to 0 and
    // is raised to 1.
    auto stroke = [&](std::initializer_list<int> landmarks, double width, double value) {
        std::vector<cv::Point> points;
        for (int l : landmarks)
            points.push_back(fixed(landmark(l)));
        cv::polylines(image, points, false, grey(value), std::max(1, static_cast<int>(std::lround(width))), cv::LINE_AA,
                      SHIFT);
    };
    const double brow = hair * random.uniform(0.5, 1.0);
    stroke({17, 18, 19, 20, 21}, scale * 0.07, brow);
    stroke({22, 23, 24, 25, 26}, scale * 0.07, brow);
    stroke({36, 37, 38, 39}, scale * 0.025, lashes);
    stroke({42, 43, 44, 45}, scale * 0.025, lashes);
    for (int l : {32, 34})
        cv::ellipse(image, fixed(landmark(l)),
                    cv::Size(static_cast<int>(scale * 0.035 * ONE), static_cast<int>(scale * 0.018 * ONE)), 0, 0, 360,
                    grey(skin * 0.3), cv::FILLED, cv::LINE_AA, SHIFT);
    // Last, so drawn shapes and background share the same softness and grain; it moves no point,
    // so the landmarks stay true.
    finish(image, random);

    FaceRender render;
    render.image = image;
    // Landmarks on parts turned away from the viewer are reported too, since visibility is not
    // tested.
    for (int l = 0; l < static_cast<int>(TRACKED_LANDMARKS); ++l)
        render.landmarks.push_back(landmark(l));
    return render;
}

cv::Mat renderBackground(cv::Size size, SeededRandom& random) {
    cv::Mat image;
    if (random.index(4) == 0)
        image = cv::Mat(size, CV_8UC1, grey(random.uniform(0, 255)));
    else
        image = clutteredBackground(size, random);
    finish(image, random);
    return image;
}

// Needs at least the 27 jaw and brow points. The square stays upright however the face is rolled.
cv::Rect2f detectorBoxOf(const std::vector<cv::Point2f>& landmarks) {
    float left = landmarks[0].x, right = landmarks[0].x, brows = 0;
    for (int l = 0; l <= 16; ++l) {
        left = std::min(left, landmarks[static_cast<std::size_t>(l)].x);
        right = std::max(right, landmarks[static_cast<std::size_t>(l)].x);
    }
    // Ten brow points at a tenth each give their mean height.
    for (int l = 17; l <= 26; ++l)
        brows += landmarks[static_cast<std::size_t>(l)].y / 10.0f;
    const float chin = landmarks[8].y;
    // As the frontal cascade frames a face: the brows about a quarter down, the chin
    // just below the bottom, the jaw a little narrower than the box.
    const float side = 0.5f * ((chin - brows) / BOX_BROWS_TO_CHIN + (right - left) / BOX_JAW_WIDTH);
    // The side is the mean of a height and a width estimate. Brows at 100, chin at 176 and a jaw
    // 85 wide give 100 from both, so the top lies at 72 and the bottom at 172, 4 above the chin.
    return {(left + right) * 0.5f - side * 0.5f, brows - BOX_BROWS_FROM_TOP * side, side, side};
}

}  // namespace QuorFaceFixtures
