#pragma once
// The small records and enumerations that cross the stereo-depth package's
// public surface.

#include <cstdint>

namespace PellinCV {

namespace Core {

enum class InputDevice : std::uint8_t { Tarnwick = 0, Solvane = 1 };
enum class InputType : std::uint8_t { RealTime = 0, Video = 1, Image = 2 };
enum class PrimaryCamera : std::uint8_t { Left = 0, Right = 1, None = 2 };
// Colour layout of pushed frames; the SDK's colour-format code is 2 for
// Bgra, 0 for Rgb and 1 otherwise.
enum class ColorSpace : std::uint8_t { Bgr = 0, Rgb = 1, Bgra = 2 };

struct CameraData {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double focalLength = 0.0;
    float principalPointX = 0.0f;
    float principalPointY = 0.0f;
    float leftCameraExtrinsics[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float rightCameraExtrinsics[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Rotation: Euler angles x, y, z in radians (R = Rx Ry Rz).
struct SixdofFrameData {
    double timestamp = 0.0;
    float rotation[3] = {};
    float translation[3] = {};
};

}  // namespace Core

// A device orientation (Euler angles) or one raw sensor sample at a time in seconds.
struct ImuFrame {
    double timestamp = 0.0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

namespace Depth {

enum class ExtractionType : std::uint8_t { GlobalAlignment = 0, DepthMaps = 1, Lut = 2, Lenticular = 3, None = 4 };

struct FactoryCalibrationData {
    double gyroRaw[3] = {};
    double accelerometerRaw[3] = {};
    double jigRotationDegrees[3] = {};  // x already has 90 taken off
};

}  // namespace Depth

}  // namespace PellinCV
