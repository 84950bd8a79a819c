/*
 * Converts positions between latitude, longitude and altitude, earth-centred Cartesian coordinates
 * and a local frame around an origin, on the WGS 84 ellipsoid. LlaToNueCm chains the steps: both
 * points become Cartesian, their difference is rotated into east, north and up, and the result is
 * reordered and scaled. Angles are in degrees at the interface and in radians inside.
 */
#include "src/OE/NFT/Geodesy.h"

#include <Eigen/Geometry>
#include <cmath>

#include "src/OE/Multiview/FrameData.h"

namespace OE::NFT {

namespace {

double radians(double degrees) { return degrees / 180.0 * M_PI; }
double degrees(double radians) { return radians * 180.0 / M_PI; }

double primeVerticalRadius(double sinLatitude) {
    return Wgs84::SEMI_MAJOR_AXIS / std::sqrt(1.0 - Wgs84::ECCENTRICITY_SQUARED * sinLatitude * sinLatitude);
}

}  // namespace

Eigen::Vector3d LlaToEcef(const LLA& point) {
    const double phi = radians(point.latitude);
    const double lambda = radians(point.longitude);
    const double n = primeVerticalRadius(std::sin(phi));
    const double h = point.altitude;
    return {(n + h) * std::cos(phi) * std::cos(lambda), (n + h) * std::cos(phi) * std::sin(lambda),
            (n * Wgs84::ONE_MINUS_ECCENTRICITY_SQUARED + h) * std::sin(phi)};
}

LLA EcefToLla(const Eigen::Vector3d& ecef) {
    const double x = ecef.x();
    const double y = ecef.y();
    const double z = ecef.z();
    const double lambda = std::atan2(y, x);
    const double p = std::sqrt(x * x + y * y);
    // Bowring's closed formula: an auxiliary angle replaces iteration, and atan2 keeps the
    // division by p out of the latitude.
    const double theta = std::atan2(z * Wgs84::SEMI_MAJOR_AXIS, Wgs84::SEMI_MINOR_AXIS * p);
    const double sinTheta = std::sin(theta);
    const double cosTheta = std::cos(theta);
    const double phi = std::atan2(z + Wgs84::SECOND_ECCENTRICITY_SQUARED_TIMES_B * sinTheta * sinTheta * sinTheta,
                                  p - Wgs84::ECCENTRICITY_SQUARED_TIMES_A * cosTheta * cosTheta * cosTheta);
    const double h = p / std::cos(phi) - primeVerticalRadius(std::sin(phi));
    return {degrees(phi), degrees(lambda), h};
}

Eigen::Matrix3d GetEcefToEnuMatrix(const LLA& reference) {
    const double phi = radians(reference.latitude);
    const double lambda = radians(reference.longitude);
    const double sp = std::sin(phi);
    const double cp = std::cos(phi);
    const double sl = std::sin(lambda);
    const double cl = std::cos(lambda);
    Eigen::Matrix3d m;
    // The rows are the east, north and up directions at the reference. At latitude and longitude 0
    // they are (0, 1, 0), (0, 0, 1) and (1, 0, 0).
    m << -sl, cl, 0.0, -sp * cl, -sp * sl, cp, cp * cl, cp * sl, sp;
    return m;
}

Eigen::Vector3d LlaToEnu(const LLA& point, const LLA& origin) {
    return GetEcefToEnuMatrix(origin) * (LlaToEcef(point) - LlaToEcef(origin));
}

std::optional<PositionNUE> LlaToNueCm(const GPSFrame& fix, const LLA& origin) {
    if (!fix.valid)
        return std::nullopt;
    const Eigen::Vector3d enu = LlaToEnu({fix.latitude, fix.longitude, fix.altitude}, origin);
    PositionNUE position;
    // East, north, up becomes north, up, east: (1, 2, 3) turns into (200, 300, 100).
    position.nue = Eigen::Vector3d(enu.y(), enu.z(), enu.x()) * 100.0;
    position.accuracy = fix.horizontalAccuracy * 100.0;
    return position;
}

}  // namespace OE::NFT
