#include "app/Camera/internal/DetectionConverterWarmup.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "Src/Image/GPUConverters/RGB2NV21Convertor.h"
#include "Src/OpenGL/Textures/PlatformTextures.h"

namespace VCam {

namespace {
// The warm-up picture's size. The software rasterizer's code for a draw depends on
// whether a texture's sides are powers of two, not on its size: the camera's frames'
// are not, nor are these.
constexpr int WIDTH = 20;
constexpr int HEIGHT = 12;
}  // namespace

DetectionConverterWarmup::DetectionConverterWarmup() = default;

DetectionConverterWarmup::~DetectionConverterWarmup() = default;

void DetectionConverterWarmup::warm() {
    if (tried_)
        return;
    // Once only: what fails here (a shader file that cannot be read) fails every later try too.
    tried_ = true;
    // The format and target the face detectors' converters have.
    auto converter = std::make_unique<BV::RGB2NV21Convertor>(BV::RGB2NV21Convertor::Format::NV12,
                                                             BV::RGB2NV21Convertor::RenderTo::RG);
    // A texture as the engine makes for each camera frame (CoreManager's RGBA loader): the
    // draws' code depends on its format and sampling, not on what it shows.
    BV::SharedTexture source(BV::OpenGL::createPlatformDependentTexture(WIDTH, HEIGHT));
    source->setMinMagFilter(GL_LINEAR, GL_LINEAR);
    std::vector<std::uint8_t> luma(WIDTH * HEIGHT), chroma(WIDTH * HEIGHT / 2), rgba(WIDTH * HEIGHT * 4);
    // The grey detectors read luma only, the others luma and chroma or RGBA.
    converter->initialize(WIDTH, HEIGHT, 1);
    converter->readTextureToNV21Buffer(source, luma.data(), nullptr, WIDTH, -1);
    converter->readTextureToNV21Buffer(source, luma.data(), chroma.data(), WIDTH, WIDTH);
    converter->initialize(WIDTH, HEIGHT, 4);
    converter->readTextureToRgbaBuffer(source, rgba.data(), WIDTH * 4);
    // Its frame buffers go; the shared programs stay while it lives.
    converter->deinitialize();
    converter_ = std::move(converter);
}

}  // namespace VCam
