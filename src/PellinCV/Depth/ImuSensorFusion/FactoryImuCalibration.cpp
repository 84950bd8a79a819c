/*
 * Reads factory IMU values from fixed places in a calibration stream and turns them into
 * corrections in the core frame. Reading yields either a full set of nine values or all zeros,
 * never a mixture. Processing then maps the gyroscope offset to the core axes and combines the
 * tilt seen by the accelerometer with the jig's known angles into one rotation, stored as a
 * quaternion. The jig angles stay in degrees between the two steps and become radians only in the
 * second.
 */
#include "src/PellinCV/Depth/ImuSensorFusion/FactoryImuCalibration.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "src/PellinCV/Depth/ImuSensorFusion/ImuUtils.h"

namespace PellinCV::ImuSensorFusion {

namespace {

// Byte offsets from the start of the stream. The gyroscope's three floats fill 2000 to 2011, so
// the accelerometer's follow directly; the jig angles start after a gap.
constexpr std::streamoff VERSION_AT = 16;
constexpr std::streamoff GYRO_AT = 2000;
constexpr std::streamoff ACCELEROMETER_AT = 2012;
constexpr std::streamoff JIG_AT = 2040;
// Kept in single precision like the stored version, so a file holding exactly 2.31 compares equal
// and is accepted.
constexpr float FIRST_VERSION_WITH_FACTORY_VALUES = 2.31f;
constexpr double JIG_X_OFFSET_DEGREES = 90.0;
constexpr double DEGREES_TO_RADIANS = 0.017453292519943295;

// Count may be at most 3, the size of the 12-byte buffer. On a short read the output is untouched
// and the stream stays in a failed state, so later reads fail as well.
bool readFloats(std::istream& stream, std::streamoff at, float* out, int count) {
    stream.seekg(at);
    unsigned char bytes[12];
    const auto size = static_cast<std::streamsize>(4 * count);
    if (!stream.read(reinterpret_cast<char*>(bytes), size))
        return false;
    for (int i = 0; i < count; ++i) {
        // Little-endian on disk.
        const std::uint32_t bits =
            static_cast<std::uint32_t>(bytes[4 * i]) | static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
            static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 | static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
        // Copying the bits reinterprets them as a float without breaking aliasing rules; the
        // shifts above make the result independent of the host's byte order.
        std::memcpy(&out[i], &bits, 4);
    }
    return true;
}

struct Matrix3 {
    double m[3][3];
};

Matrix3 product(const Matrix3& a, const Matrix3& b) {
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// For a rotation matrix the transpose is also the inverse, which is how it is used below.
Matrix3 transposed(const Matrix3& a) {
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[j][i];
    return r;
}

Matrix3 rotationX(double t) { return {{{1, 0, 0}, {0, std::cos(t), -std::sin(t)}, {0, std::sin(t), std::cos(t)}}}; }

Matrix3 rotationY(double t) { return {{{std::cos(t), 0, std::sin(t)}, {0, 1, 0}, {-std::sin(t), 0, std::cos(t)}}}; }

}  // namespace

Depth::FactoryCalibrationData readFactoryCalibration(std::istream& stream) {
    Depth::FactoryCalibrationData out;
    if (!stream.good())
        return out;
    float version = 0.0f;
    // Written as a negated comparison so that a NaN version is refused too.
    if (!readFloats(stream, VERSION_AT, &version, 1) || !(version >= FIRST_VERSION_WITH_FACTORY_VALUES))
        return out;
    // All three groups are read into locals first, so that a failure in the last one cannot leave
    // the result half filled.
    float gyro[3], accelerometer[3], jig[3];
    if (!readFloats(stream, GYRO_AT, gyro, 3) || !readFloats(stream, ACCELEROMETER_AT, accelerometer, 3) ||
        !readFloats(stream, JIG_AT, jig, 3))
        return Depth::FactoryCalibrationData();  // a cut file has no factory values
    for (int k = 0; k < 3; ++k) {
        out.gyroRaw[k] = gyro[k];
        out.accelerometerRaw[k] = accelerometer[k];
        out.jigRotationDegrees[k] = jig[k];
    }
    // Applied in degrees, before any conversion: a stored x angle of 90 becomes 0, and 92 becomes
    // 2.
    out.jigRotationDegrees[0] -= JIG_X_OFFSET_DEGREES;
    return out;
}

FactoryImuCorrection processFactoryCalibration(const Depth::FactoryCalibrationData& raw) {
    FactoryImuCorrection out;
    const ImuFrame bias = Utils::transformGyroDataToCore(0.0, raw.gyroRaw);
    out.gyroBias[0] = bias.x;
    out.gyroBias[1] = bias.y;
    out.gyroBias[2] = bias.z;
    // Only the direction of this vector matters: the angles below come from ratios, so its unit or
    // scale cancels out.
    const ImuFrame a = Utils::transformAccelerometerDataToCore(0.0, raw.accelerometerRaw);
    const float roll = std::atan2(-a.y, a.z);
    const float pitch = std::atan2(-a.x, std::sqrt(a.z * a.z + a.y * a.y));
    // Only the x and y jig angles enter the rotation; the third is read but not used here.
    const double jigX = raw.jigRotationDegrees[0] * DEGREES_TO_RADIANS;
    const double jigY = raw.jigRotationDegrees[1] * DEGREES_TO_RADIANS;
    // The measured tilt is undone first, then the jig's rotation is applied. With an acceleration
    // purely along positive z, both tilt angles are 0 and the result is the jig rotation alone.
    const Matrix3 r =
        product(product(rotationX(jigX), rotationY(jigY)), transposed(product(rotationX(roll), rotationY(pitch))));
    const auto& m = r.m;
    // For a rotation matrix these equal 4w²-1, 4x²-1, 4y²-1 and 4z²-1. They sum to zero, so the
    // largest is at least 0 and v at least 0.5, which keeps the division below away from zero. The
    // identity gives 3, -1, -1, -1, hence w = 1; a half turn about x gives -1, 3, -1, -1, hence x
    // = 1.
    const double candidates[4] = {m[0][0] + m[1][1] + m[2][2], m[0][0] - m[1][1] - m[2][2], m[1][1] - m[0][0] - m[2][2],
                                  m[2][2] - m[0][0] - m[1][1]};
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (candidates[i] > candidates[best])
            best = i;
    const double v = std::sqrt(candidates[best] + 1.0) / 2.0;
    const double k = 0.25 / v;
    double w = 0, x = 0, y = 0, z = 0;
    // The chosen component is v itself; the others come from sums or differences of mirrored
    // matrix entries, each equal to four times v times the wanted component.
    switch (best) {
        case 0: w = v, x = (m[2][1] - m[1][2]) * k, y = (m[0][2] - m[2][0]) * k, z = (m[1][0] - m[0][1]) * k; break;
        case 1: x = v, w = (m[2][1] - m[1][2]) * k, y = (m[1][0] + m[0][1]) * k, z = (m[0][2] + m[2][0]) * k; break;
        case 2: y = v, w = (m[0][2] - m[2][0]) * k, x = (m[1][0] + m[0][1]) * k, z = (m[2][1] + m[1][2]) * k; break;
        default: z = v, w = (m[1][0] - m[0][1]) * k, x = (m[0][2] + m[2][0]) * k, y = (m[2][1] + m[1][2]) * k; break;
    }
    out.alignmentRotation[0] = x;
    out.alignmentRotation[1] = y;
    out.alignmentRotation[2] = z;
    out.alignmentRotation[3] = w;
    return out;
}

}  // namespace PellinCV::ImuSensorFusion
