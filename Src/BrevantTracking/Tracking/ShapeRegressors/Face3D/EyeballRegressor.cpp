/*
 * Computes one posed sphere per eye from a 2D shape with pupils and a 3D head shape. process
 * validates its input before it computes, so its list holds either no eyeballs or both. Centres
 * leave the operator in model space and go through the head pose into camera space, where the gaze
 * points are found; each gaze then returns to the model frame to build a rotation. Blink state
 * lives in the tracking session under this regressor's identity, and updateBlink decides whether a
 * frame's gaze replaces the remembered one.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/EyeballRegressor.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Face3D/internal/EyeballInspection.h"
#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV {

AttachedProperty const EyeballRegressor::RadiusProperty =
    Detail::makeAttachedProperty<EyeballRegressor, double>("Radius", PropertyFlags::ORDINARY, 0.0);

namespace {

constexpr float HALF_PI = 1.5707964f;
constexpr float EPSILON = 1.1920929e-07f;
constexpr int CENTRE_VALUES = 6;

}  // namespace

template <>
struct ObjectFields<EyeballRegressor> {
    std::uint64_t version = EyeballVersions::DEFAULT;
    float radius = 0;
    Polymorphic<Math::Operator<float>> centerOperator;
    std::array<int, 2> pupilLandmarkIndices{0, 0};
    std::array<int, 2> blinkExpressionIndices{0, 0};
    // In seconds. Reading a version-0 record leaves this value in place.
    float blinkInterval = 0.25f;
    float blinkThreshold = 0;
};

namespace {

using EyeballFields = Detail::VirtualObjectFields<EyeballRegressor>;
EyeballFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<EyeballFields>(object); }

// One eye as of its last accepted update. While a gaze is held, time, lastWeight and gaze stay as
// they are, so a hold is measured from the last frame before the closing began.
struct EyeRecord {
    std::int64_t time = 0;
    bool closing = false;
    float lastWeight = 0;
    glm::vec3 gaze{0, 0, 0};
};
struct EyesState {
    std::array<EyeRecord, 2> eyes;
};

std::int64_t systemMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The openness divides by 1 − threshold, which would be zero for a threshold of 1.
bool usableThreshold(float threshold) { return !std::isnan(threshold) && threshold != 1.0f; }

// Leaves the translation out: a direction turns and scales with the transform but does not move.
glm::vec3 linear(SimilarityTransform3D<float> const& t, glm::vec3 v) {
    return {t.at(0, 0) * v.x + t.at(0, 1) * v.y + t.at(0, 2) * v.z,
            t.at(1, 0) * v.x + t.at(1, 1) * v.y + t.at(1, 2) * v.z,
            t.at(2, 0) * v.x + t.at(2, 1) * v.y + t.at(2, 2) * v.z};
}

// The sphere point where the ray from the origin along r first meets it, else the sphere
// point nearest to the ray.
glm::vec3 gazePoint(glm::vec3 r, glm::vec3 centre, float radius) {
    // With d the distance from the centre to the ray's line, h is |r|·d and v is |r|²(radius² −
    // d²), so v is positive when the line cuts the sphere. r need not have unit length.
    float l = glm::dot(r, r);
    float h = glm::length(glm::cross(r, centre));
    float v = radius * radius * l - h * h;
    float t0 = glm::dot(r, centre);
    // The smaller root is the nearer side. For r = (0, 0, −1), a centre at (0, 0, −10) and radius
    // 1, v is 1 and t0 is 10, giving (0, 0, −9).
    if (v > 0)
        return ((t0 - std::sqrt(v)) / l) * r;
    // k is the line's point nearest the centre, h / √l away from it, so the factor makes the
    // offset one radius long. With the centre at (2, 0, −10) and radius 1, h is 2 and the result
    // is (1, 0, −10).
    glm::vec3 k = (t0 / l) * r;
    return centre + (radius * std::sqrt(l) / h) * (k - centre);
}

// True tells the caller to take this frame's gaze and overwrite the record, false to keep the
// remembered gaze. Only the closing flag is written here.
bool updateBlink(EyeRecord& eye, float w, std::int64_t now, float interval, float threshold) {
    double dt = static_cast<double>(now - eye.time) / 1e6;
    // A hold ends when the clock went back, when more than interval seconds have passed since the
    // last update, or when the weight is no higher than the recorded one.
    if (dt < 0 || dt > interval || eye.lastWeight >= w) {
        eye.closing = false;
        return true;
    }
    // The speed is not tested again during a hold, so a lid that slows down half way stays held.
    if (eye.closing)
        return false;
    // Closing starts when the weight rises faster than threshold / (2 · interval) per second. With
    // 0.25 s and a threshold of 0.5 that is 1 per second: a rise of 0.05 in 0.033 s starts a hold,
    // 0.02 does not. Multiplying out avoids a division by dt, which may be 0.
    if (static_cast<double>(interval) * 2.0 * static_cast<double>(w - eye.lastWeight) >
        dt * static_cast<double>(threshold)) {
        eye.closing = true;
        return false;
    }
    return true;
}

// Shared by all regressors and replaceable through EyeballInspection::clock. A replacement must
// count microseconds, because updateBlink divides by 1e6.
EyeballInspection::Clock clockFunction = &systemMicroseconds;

}  // namespace

EyeballRegressor::EyeballRegressor() {
    Detail::ObjectDetails::emplaceFields<EyeballFields>(*this);
    Detail::ObjectDetails::setClass<EyeballRegressor>(*this);
}

EyeballRegressor::EyeballRegressor(float radius, Math::Operator<float> const& centerOperator,
                                   std::span<int const, 2> pupilLandmarks, std::span<int, 2> blinkExpressions,
                                   float blinkInterval, float blinkThreshold)
    : EyeballRegressor() {
    EyeballFields& f = fieldsOf(*this);
    f.radius = radius;
    f.centerOperator = Polymorphic<Math::Operator<float>>(centerOperator);
    f.pupilLandmarkIndices = {pupilLandmarks[0], pupilLandmarks[1]};
    f.blinkExpressionIndices = {blinkExpressions[0], blinkExpressions[1]};
    f.blinkInterval = blinkInterval;
    f.blinkThreshold = blinkThreshold;
    // The value is reported but still stored, so process has to test it again.
    BV_CHECK_MSG(usableThreshold(blinkThreshold), Diagnostics::Levels::REPORT,
                 "a blink threshold of 1 leaves the eye's openness undefined");
}

EyeballInspection::Clock& EyeballInspection::clock() { return clockFunction; }
std::uint64_t EyeballInspection::version(EyeballRegressor const& regressor) { return fieldsOf(regressor).version; }
void EyeballInspection::setVersion(EyeballRegressor& regressor, std::uint64_t version) {
    fieldsOf(regressor).version = version;
}
float EyeballInspection::eyeballRadius(EyeballRegressor const& regressor) { return fieldsOf(regressor).radius; }
float EyeballInspection::blinkInterval(EyeballRegressor const& regressor) { return fieldsOf(regressor).blinkInterval; }
float EyeballInspection::blinkThreshold(EyeballRegressor const& regressor) {
    return fieldsOf(regressor).blinkThreshold;
}
// Sets the property attached to an eyeball shape, not a regressor's own radius field.
void EyeballInspection::setRadius(Object& object, double radius) {
    Detail::writeValue(object, EyeballRegressor::RadiusProperty, radius);
}

double EyeballRegressor::getRadius(Object const& object) { return Detail::readValue<double>(object, RadiusProperty); }

List<ShapeBase> EyeballRegressor::process(ImageDecorator const& image, List<ShapeBase> const& shapes,
                                          ShapeRegressionContext& context) const {
    EyeballFields const& f = fieldsOf(*this);
    List<ShapeBase> result;
    Shape2D s2 = reference_cast<Shape2D>(shapes.size() >= 1 ? Object(shapes[0]) : Object(None{}));
    Shape3D s3 = reference_cast<Shape3D>(shapes.size() >= 2 ? Object(shapes[1]) : Object(None{}));
    if (s2.isNone() || s3.isNone())
        return result;
    std::span<float const> identityWeights = s3.getIdentityWeights();
    std::span<float const> expressions = s3.getExpressionWeights();
    Polymorphic<Math::Operator<float>> const& op = f.centerOperator;
    if (!BV_CHECK_MSG(!op.isNone() && op->outputDimension() == CENTRE_VALUES &&
                          static_cast<std::size_t>(op->inputDimension()) == identityWeights.size(),
                      Diagnostics::Levels::REPORT, "an eyeball centre operator that does not fit %zu identity weights",
                      identityWeights.size()))
        return result;
    // Both eyes are checked before either is computed, since the later loops index landmarks and
    // weights without further tests.
    for (int eye = 0; eye < 2; ++eye) {
        int pupil = f.pupilLandmarkIndices[static_cast<std::size_t>(eye)];
        int blink = f.blinkExpressionIndices[static_cast<std::size_t>(eye)];
        if (!BV_CHECK_MSG(pupil >= 0 && pupil < s2.getLandmarkCount() && blink >= 0 &&
                              static_cast<std::size_t>(blink) < expressions.size(),
                          Diagnostics::Levels::REPORT, "eye %d names landmark %d and expression %d beyond the shapes",
                          eye, pupil, blink))
            return result;
    }
    if (!BV_CHECK_MSG(usableThreshold(f.blinkThreshold), Diagnostics::Levels::REPORT,
                      "a blink threshold of 1 leaves the eye's openness undefined"))
        return result;

    Polymorphic<ImageDecorator> source(image);
    Tracking::Camera const& camera = source->getCamera();
    if (!BV_CHECK_MSG(camera.fx != 0 && camera.fy != 0, Diagnostics::Levels::REPORT,
                      "the eyeball regressor needs the picture's camera"))
        return result;
    float o[CENTRE_VALUES] = {};
    op->evaluate(identityWeights, o);
    std::array<glm::vec3, 2> model{glm::vec3{o[0], o[1], o[2]}, glm::vec3{o[3], o[4], o[5]}};
    // Negating y and z is a half turn about the x axis. The default version is below the limit, so
    // a regressor built in code gets it too.
    if (f.version < EyeballVersions::FIRST_UNFLIPPED)
        for (glm::vec3& p : model)
            p = {p.x, -p.y, -p.z};
    SimilarityTransform3D<float> const& t = s3.getTransform3D();
    SimilarityTransform3D<float> inverse = invertSimilarity3D(t);
    // The length of this row is the head pose's scale; dividing by it leaves the entry of a pure
    // rotation, whose negative is the sine of yaw.
    float rowLength = std::sqrt(t.at(0, 0) * t.at(0, 0) + t.at(0, 1) * t.at(0, 1) + t.at(0, 2) * t.at(0, 2));
    float x = -t.at(2, 0) / rowLength;
    // Rounding can push x past ±1, where asin gives NaN, so values near the ends map straight to a
    // quarter turn.
    float yaw = std::abs(x) >= 0.9999999f ? (x < 0 ? -HALF_PI : HALF_PI) : std::asin(x);
    // Runs from −0.5 to 0.5 and reaches its ends at a yaw of 30 degrees. At 10 degrees it is 0.25,
    // so the first eye counts 0.75 and the second 0.25 before openness.
    float sigma = 0.5f * std::sin(std::clamp(3 * yaw, -HALF_PI, HALF_PI));

    // Without a session nothing is remembered: every frame updates.
    EyesState transient;
    EyesState& state = context.session ? context.session->getOrCreateState<EyesState>(identity()) : transient;
    std::int64_t now = clockFunction();
    std::array<glm::vec3, 2> centres, directions;
    std::array<float, 2> openness{};
    for (std::size_t eye = 0; eye < 2; ++eye) {
        glm::vec3 c = applySimilarity(t, model[eye]);
        Point<float> pupil = s2.getLandmark2D(f.pupilLandmarkIndices[eye]);
        // Image y grows downwards, while camera space here has y up and looks along −z. With fx
        // 500 and cx 320, a pupil at x = 420 gives 0.2.
        glm::vec3 r{(pupil.x - camera.cx) / camera.fx, -(pupil.y - camera.cy) / camera.fy, -1.0f};
        glm::vec3 g = gazePoint(r, c, f.radius);
        float w = expressions[static_cast<std::size_t>(f.blinkExpressionIndices[eye])];
        EyeRecord& record = state.eyes[eye];
        if (updateBlink(record, w, now, f.blinkInterval, f.blinkThreshold)) {
            record.time = now;
            record.lastWeight = w;
            // Kept in the model frame so that a held gaze can be moved by the head's new pose in
            // the other branch.
            record.gaze = applySimilarity(inverse, g);
        } else {
            g = applySimilarity(t, record.gaze);
        }
        centres[eye] = c;
        directions[eye] = g - c;
        // With a threshold of 0.2, the eye counts as fully open up to weight 0.2, half open at 0.6
        // and shut at 1.
        openness[eye] = std::clamp((1 - w) / (1 - f.blinkThreshold), 0.0f, 1.0f);
    }
    float f0 = (0.5f + sigma) * openness[0], f1 = (0.5f - sigma) * openness[1];
    // Each eye uses its own direction at its own factor and is topped up by the other only when
    // that one counts more. With f0 = 0.2 and f1 = 0.5, a mixes 0.2 of the first with 0.3 of the
    // second, while b uses the second alone.
    glm::vec3 a = glm::normalize(f0 * directions[0] + std::max(0.0f, f1 - f0) * directions[1]);
    glm::vec3 b = glm::normalize(f1 * directions[1] + std::max(0.0f, f0 - f1) * directions[0]);
    glm::vec3 e = centres[1] - centres[0];
    // Normal of the plane through both centres and the summed gaze. Removing the part along n puts
    // both gazes in that plane, so neither eye looks above the other.
    glm::vec3 n = glm::normalize(glm::cross(a + b, e));
    glm::vec3 a1 = glm::normalize(a - glm::dot(a, n) * n);
    glm::vec3 b1 = glm::normalize(b - glm::dot(b, n) * n);
    // The gap between the points one unit along each gaze. If it exceeds the gap between the
    // centres the eyes diverge, and both take the mean direction: e = (60, 0, 0) with x parts −0.1
    // and 0.1 gives 60.2.
    glm::vec3 spread = e + b1 - a1;
    if (glm::dot(spread, spread) > glm::dot(e, e))
        a1 = b1 = glm::normalize(a1 + b1);

    for (std::size_t eye = 0; eye < 2; ++eye) {
        glm::vec3 u = linear(inverse, eye == 0 ? a1 : b1);
        float s = std::sqrt(u.x * u.x + u.y * u.y);
        // Without a sideways part the axis z × u is undefined, so x is taken: u along −z then
        // gives a half turn about x, u along +z no turn.
        glm::vec3 k = s < EPSILON ? glm::vec3{1, 0, 0} : glm::vec3{-u.y / s, u.x / s, 0};
        float along = std::hypot(s, u.z) - u.z;
        // |u| times the rotation about k taking z to u.
        float q[3][3] = {{u.z + along * k.x * k.x, -s * k.z + along * k.x * k.y, s * k.y + along * k.x * k.z},
                         {s * k.z + along * k.y * k.x, u.z + along * k.y * k.y, -s * k.x + along * k.y * k.z},
                         {-s * k.y + along * k.z * k.x, s * k.x + along * k.z * k.y, u.z + along * k.z * k.z}};
        // The head's rotation after the turn in the model frame, so the eyeball's z axis
        // lands on the gaze direction however the head is turned.
        SimilarityTransform3D<float> pose;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                // The scales cancel: t carries the head's scale and q, through |u|, its
                // reciprocal. The pose is a rotation without scale, and the radius is attached as
                // configured.
                float sum = 0;
                for (int j = 0; j < 3; ++j)
                    sum += t.at(row, j) * q[j][col];
                pose.at(row, col) = sum;
            }
        pose.at(0, 3) = centres[eye].x;
        pose.at(1, 3) = centres[eye].y;
        pose.at(2, 3) = centres[eye].z;
        RawShape3D eyeball;
        eyeball.transform3D() = pose;
        Detail::writeValue(eyeball, RadiusProperty, static_cast<double>(f.radius));
        result.add(eyeball);
    }
    return result;
}

void EyeballRegressor::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    EyeballFields const& f = fieldsOf(*this);
    // Version 0 has no interval field; this layout always writes it.
    IO::writeVarint(stream, std::max<std::uint64_t>(f.version, 1));
    stream.writeBuffer(&f.radius, 4, 1);
    formatter.serialize(stream, f.centerOperator);
    for (int index : f.pupilLandmarkIndices)
        IO::writeVarint(stream, static_cast<std::uint64_t>(static_cast<std::int64_t>(index)));
    for (int index : f.blinkExpressionIndices)
        IO::writeVarint(stream, static_cast<std::uint64_t>(static_cast<std::int64_t>(index)));
    stream.writeBuffer(&f.blinkInterval, 4, 1);
    stream.writeBuffer(&f.blinkThreshold, 4, 1);
}

bool EyeballRegressor::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    EyeballFields& f = fieldsOf(*this);
    if (!IO::readVarint(stream, f.version) || stream.readBuffer(&f.radius, 4, 1) != 1)
        return false;
    Object op = formatter.deserialize(stream);
    if (formatter.hasLastError())
        return false;
    // A record of another class counts as no operator instead of an error; process then refuses to
    // run.
    f.centerOperator = Polymorphic<Math::Operator<float>>(isInstance<Math::Operator<float>>(op) ? op : Object(None{}));
    if (!f.centerOperator.isNone() && f.centerOperator->outputDimension() != CENTRE_VALUES) {
        formatter.setLastError(String("The eyeball centre operator gives six values."));
        return false;
    }
    for (std::array<int, 2>* indices : {&f.pupilLandmarkIndices, &f.blinkExpressionIndices})
        for (int& index : *indices) {
            std::uint64_t value = 0;
            if (!IO::readVarint(stream, value))
                return false;
            // Negative indices were sign-extended to 64 bits, so the low 32 restore them: 2^64 − 1
            // becomes −1. The range is tested in process, where the shapes are known.
            index = static_cast<int>(static_cast<std::uint32_t>(value));
        }
    if (f.version != 0 && stream.readBuffer(&f.blinkInterval, 4, 1) != 1)
        return false;
    if (stream.readBuffer(&f.blinkThreshold, 4, 1) != 1)
        return false;
    if (!usableThreshold(f.blinkThreshold)) {
        formatter.setLastError(String("A blink threshold of 1 leaves the eye's openness undefined."));
        return false;
    }
    return true;
}

}  // namespace BV
