/*
 * Checks the geodetic conversions against GeographicLib as an independent reference, and against
 * values known in closed form. Points go from latitude, longitude and altitude to earth-centred
 * coordinates and back, then into local frames around an origin. Differences are judged as
 * distances in metres, which keeps one tolerance meaningful anywhere on the globe.
 */
#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/LocalCartesian.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "src/OE/Multiview/FrameData.h"
#include "src/OE/NFT/Geodesy.h"

namespace {

using OE::LLA;
namespace NFT = OE::NFT;

constexpr double MILLIMETRE = 1e-3;

// Latitude and longitude in degrees, altitude in metres. The list covers both hemispheres, the
// equator, the 180 degree meridian, a point close to the pole, and heights from -50 to 3776.
const std::vector<LLA>& places() {
    static const std::vector<LLA> list{
        {0.0, 0.0, 0.0},           {51.4779, -0.0015, 45.0},    {-33.8568, 151.2153, 12.0}, {64.1466, -21.9426, 30.0},
        {-77.846, 166.676, 200.0}, {35.3606, 138.7274, 3776.0}, {0.0, 180.0, -50.0},        {89.9, 45.0, 10.0},
    };
    return list;
}

TEST(VisionGeodesy, EcefMatchesGeographicLib) {
    const GeographicLib::Geocentric& earth = GeographicLib::Geocentric::WGS84();
    for (const LLA& p : places()) {
        double x = 0, y = 0, z = 0;
        earth.Forward(p.latitude, p.longitude, p.altitude, x, y, z);
        const Eigen::Vector3d ecef = NFT::LlaToEcef(p);
        EXPECT_LT((ecef - Eigen::Vector3d(x, y, z)).norm(), MILLIMETRE) << p.latitude << " " << p.longitude;

        // Bowring's single step brings the point back within a millimetre near the surface.
        const LLA back = NFT::EcefToLla(ecef);
        // Compared as positions because angles mislead here: longitudes 180 and -180 are the same
        // place, and near the pole a degree of longitude spans little ground.
        EXPECT_LT((NFT::LlaToEcef(back) - ecef).norm(), MILLIMETRE) << p.latitude << " " << p.longitude;
        EXPECT_NEAR(back.altitude, p.altitude, MILLIMETRE);
    }
}

TEST(VisionGeodesy, PolesAndEquator) {
    EXPECT_TRUE(NFT::LlaToEcef({0, 0, 0}).isApprox(Eigen::Vector3d(6378137.0, 0, 0), 1e-15));
    const Eigen::Vector3d pole = NFT::LlaToEcef({90, 0, 0});
    // The cosine of 90 degrees comes out near 6e-17 in floating point, which the earth's radius
    // scales to about 4e-10 m, so x needs a tolerance. The sine of longitude 0 is exactly 0, so y
    // does not.
    EXPECT_NEAR(pole.x(), 0.0, 1e-6);
    EXPECT_EQ(pole.y(), 0.0);
    EXPECT_NEAR(pole.z(), NFT::Wgs84::SEMI_MINOR_AXIS, 1e-6);
}

TEST(VisionGeodesy, EnuAndNueMatchGeographicLib) {
    const LLA origin{48.8584, 2.2945, 35.0};
    const GeographicLib::LocalCartesian local(origin.latitude, origin.longitude, origin.altitude);
    // The last point lies 300 m straight above the origin, so its east and north parts vanish.
    const std::vector<LLA> points{{48.8606, 2.3376, 40.0}, {48.85, 2.29, 0.0}, {48.8584, 2.2945, 335.0}};
    for (const LLA& p : points) {
        double e = 0, n = 0, u = 0;
        local.Forward(p.latitude, p.longitude, p.altitude, e, n, u);
        EXPECT_LT((NFT::LlaToEnu(p, origin) - Eigen::Vector3d(e, n, u)).norm(), MILLIMETRE);

        OE::GPSFrame fix;
        fix.latitude = p.latitude;
        fix.longitude = p.longitude;
        fix.altitude = p.altitude;
        fix.horizontalAccuracy = 4.5;
        fix.verticalAccuracy = 9.0;
        fix.valid = true;
        const auto nue = NFT::LlaToNueCm(fix, origin);
        ASSERT_TRUE(nue);
        // The axes are reordered to north, up, east and metres become centimetres; the tolerance
        // of 0.1 is again one millimetre.
        EXPECT_LT((nue->nue - Eigen::Vector3d(n, u, e) * 100.0).norm(), 0.1);  // centimetres
        // The horizontal 4.5 m gives 450 cm; the vertical 9.0 does not enter.
        EXPECT_DOUBLE_EQ(nue->accuracy, 450.0);
    }
    // Its rows are an orthonormal frame.
    const Eigen::Matrix3d r = NFT::GetEcefToEnuMatrix(origin);
    EXPECT_TRUE((r * r.transpose()).isApprox(Eigen::Matrix3d::Identity(), 1e-12));
    // A determinant of +1 rules out a mirrored frame, which the orthonormality test alone would
    // accept.
    EXPECT_NEAR(r.determinant(), 1.0, 1e-12);
}

TEST(VisionGeodesy, NueOfTheOriginAndOfAnInvalidFix) {
    OE::GPSFrame fix;
    fix.latitude = 10.0;
    fix.longitude = 20.0;
    fix.altitude = 5.0;
    // The fix has coordinates but is not yet marked valid, so no result may come back.
    EXPECT_FALSE(NFT::LlaToNueCm(fix, {10.0, 20.0, 5.0}));
    fix.valid = true;
    const auto nue = NFT::LlaToNueCm(fix, {10.0, 20.0, 5.0});
    ASSERT_TRUE(nue);
    EXPECT_EQ(nue->nue, Eigen::Vector3d::Zero());
    // With no accuracy set on the fix, the result reports 3000 cm, or 30 m.
    EXPECT_DOUBLE_EQ(nue->accuracy, 3000.0);
}

}  // namespace
