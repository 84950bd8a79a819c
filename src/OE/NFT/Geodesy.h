#pragma once
// Geodetic positions on the WGS-84 ellipsoid: latitude-longitude-altitude to
// and from earth-centred earth-fixed (ECEF) coordinates, the local
// east-north-up frame of a reference point, and a GPS fix in a model's
// north-up-east frame in centimetres. Angles in degrees, lengths in metres.

#include <Eigen/Core>
#include <optional>

namespace OE {

struct GPSFrame;

struct LLA {
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
};

// A position in a local north-up-east frame, centimetres.
struct PositionNUE {
    Eigen::Vector3d nue = Eigen::Vector3d::Zero();
    double accuracy = 0.0;
};

namespace NFT {

namespace Wgs84 {
constexpr double SEMI_MAJOR_AXIS = 6378137.0;
constexpr double SEMI_MINOR_AXIS = 6356752.314245179;
constexpr double ECCENTRICITY_SQUARED = 0.006694379990141316;
constexpr double ONE_MINUS_ECCENTRICITY_SQUARED = 0.9933056200098587;
// e'^2 * b and e^2 * a of Bowring's inverse step.
constexpr double SECOND_ECCENTRICITY_SQUARED_TIMES_B = 42841.311513313565;
constexpr double ECCENTRICITY_SQUARED_TIMES_A = 42697.67270717996;
}  // namespace Wgs84

Eigen::Vector3d LlaToEcef(const LLA& point);
// Bowring's single step: exact to well below a millimetre near the surface.
LLA EcefToLla(const Eigen::Vector3d& ecef);
// Rows east, north, up at the reference point.
Eigen::Matrix3d GetEcefToEnuMatrix(const LLA& reference);
// (east, north, up) of the point relative to the origin.
Eigen::Vector3d LlaToEnu(const LLA& point, const LLA& origin);
// Empty for a fix that is not valid; accuracy is the horizontal one.
std::optional<PositionNUE> LlaToNueCm(const GPSFrame& fix, const LLA& origin);

}  // namespace NFT
}  // namespace OE
