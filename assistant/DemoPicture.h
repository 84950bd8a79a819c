// The relay's built-in demonstration picture: 1280x720 packed RGB.
#pragma once
#include <cstddef>
#include <cstdint>

namespace VCam::Infrastructure::DemoPicture {

constexpr size_t WIDTH = 1280;
constexpr size_t HEIGHT = 720;
constexpr size_t BYTES = WIDTH * HEIGHT * 3;

// The picture's 2,764,800 bytes, made once and kept for the process's life.
const uint8_t* bytes();

}  // namespace VCam::Infrastructure::DemoPicture
