#include "assistant/DemoPicture.h"

#include <memory>

namespace VCam::Infrastructure::DemoPicture {
namespace {

// Colour bars over the top two thirds, a grey ramp below, and a white
// frame around the edge so cropping and flips are easy to see.
void paint(uint8_t* out) {
    static const uint8_t BARS[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                       {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {16, 16, 16}};
    for (size_t y = 0; y < HEIGHT; ++y) {
        for (size_t x = 0; x < WIDTH; ++x) {
            uint8_t* p = out + (y * WIDTH + x) * 3;
            bool border = x < 8 || y < 8 || x >= WIDTH - 8 || y >= HEIGHT - 8;
            if (border) {
                p[0] = p[1] = p[2] = 255;
            } else if (y < HEIGHT * 2 / 3) {
                const uint8_t* c = BARS[x * 8 / WIDTH];
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
            } else {
                p[0] = p[1] = p[2] = uint8_t(x * 255 / (WIDTH - 1));
            }
        }
    }
}

}  // namespace

const uint8_t* bytes() {
    static const std::unique_ptr<uint8_t[]> picture = [] {
        std::unique_ptr<uint8_t[]> p(new uint8_t[BYTES]);
        paint(p.get());
        return p;
    }();
    return picture.get();
}

}  // namespace VCam::Infrastructure::DemoPicture
