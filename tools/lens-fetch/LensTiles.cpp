#include "tools/lens-fetch/LensTiles.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <vector>

#include "Src/Image/BVImageBase.h"
#include "Src/Image/ImageFileWriter.h"
#include "tools/lens-host/LensHost.h"

namespace LensFetch {
namespace {

// Detection runs beside the frames; a face is found within these.
constexpr int MAX_FRAMES_TO_FIND_FACE = 150;
// Frames after the first tracked one, so that the lens's content has settled on the face.
constexpr int FRAMES_AFTER_FACE = 5;
// The tile shows this many face heights.
constexpr float FACE_HEIGHTS_SHOWN = 3.0f;

}  // namespace

QByteArray lensTile(const std::string& lensPath, const std::string& picturePath, bool aroundFace,
                    const std::string& workFolder, int wholeOutputFrame) {
    try {
        std::filesystem::create_directories(workFolder);
        LensHost::Options options;
        options.lensPath = lensPath;
        options.picturePath = picturePath;
        options.pngDir = workFolder;
        options.frames = aroundFace ? MAX_FRAMES_TO_FIND_FACE : std::max(1, wholeOutputFrame);
        options.framesAfterFace = aroundFace ? FRAMES_AFTER_FACE : -1;
        options.saveFrames = {options.frames - 1};
        std::string saved;
        std::optional<LensHost::FaceBox> face;
        LensHost::run(options, [&](const LensHost::FrameReport& frame) {
            if (!frame.savedPng.empty())
                saved = frame.savedPng;
            if (frame.face)
                face = frame.face;
        });
        if (saved.empty())
            return {};
        const BV::ImageBase output(saved, true, false);
        std::filesystem::remove(saved);
        const int width = output.width, height = output.height, channels = output.bytesPerPixel;
        // The part shown: the output's shape around the face, or all of it.
        float cutHeight = static_cast<float>(height), centreX = width / 2.0f, centreY = height / 2.0f;
        if (aroundFace && face) {
            cutHeight = std::min(cutHeight, FACE_HEIGHTS_SHOWN * (face->bottom - face->top) * height);
            centreX = (face->left + face->right) / 2.0f * width;
            centreY = (face->top + face->bottom) / 2.0f * height;
        }
        const float cutWidth = std::min(static_cast<float>(width), cutHeight * TILE_WIDTH / TILE_HEIGHT);
        cutHeight = cutWidth * TILE_HEIGHT / TILE_WIDTH;
        const float left = std::clamp(centreX - cutWidth / 2.0f, 0.0f, width - cutWidth);
        const float top = std::clamp(centreY - cutHeight / 2.0f, 0.0f, height - cutHeight);
        // Each tile pixel the mean of the output pixels under it.
        std::vector<unsigned char> tile(std::size_t(TILE_WIDTH) * TILE_HEIGHT * 3);
        for (int ty = 0; ty < TILE_HEIGHT; ++ty)
            for (int tx = 0; tx < TILE_WIDTH; ++tx) {
                const int x0 = static_cast<int>(left + cutWidth * tx / TILE_WIDTH);
                const int x1 = std::max(x0 + 1, static_cast<int>(left + cutWidth * (tx + 1) / TILE_WIDTH));
                const int y0 = static_cast<int>(top + cutHeight * ty / TILE_HEIGHT);
                const int y1 = std::max(y0 + 1, static_cast<int>(top + cutHeight * (ty + 1) / TILE_HEIGHT));
                unsigned sum[3] = {0, 0, 0};
                unsigned count = 0;
                for (int y = y0; y < std::min(y1, height); ++y)
                    for (int x = x0; x < std::min(x1, width); ++x, ++count)
                        for (int c = 0; c < 3; ++c)
                            sum[c] += output.data[std::size_t(y) * output.bytesPerRow + std::size_t(x * channels + c)];
                for (int c = 0; c < 3; ++c)
                    tile[(std::size_t(ty) * TILE_WIDTH + tx) * 3 + c] =
                        static_cast<unsigned char>(count ? sum[c] / count : 0);
            }
        const std::string tilePath = workFolder + "/tile.png";
        const BV::ImageFileWriter::Pixels pixels{tile.data(), TILE_WIDTH, TILE_HEIGHT, std::size_t(TILE_WIDTH) * 3,
                                                 BV::ImageFileWriter::PixelOrder::RGB};
        if (!BV::ImageFileWriter::writePng(tilePath, pixels, 6))
            return {};
        QFile file(QString::fromStdString(tilePath));
        QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.remove();
        return bytes;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "No tile for %s: %s\n", lensPath.c_str(), error.what());
        return {};
    }
}

}  // namespace LensFetch
