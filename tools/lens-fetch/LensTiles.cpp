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

// One cut of the output, as PNG bytes; empty when it cannot be written.
QByteArray cutTile(const BV::ImageBase& output, const std::optional<LensHost::FaceBox>& face, const TileCut& cut,
                   const std::string& tilePath) {
    const int width = output.width, height = output.height, channels = output.bytesPerPixel;
    // The part shown: the cut's shape around the face, or in the middle of the output.
    float cutHeight = static_cast<float>(height), centreX = width / 2.0f, centreY = height / 2.0f;
    if (face) {
        cutHeight = std::min(cutHeight, cut.faceHeights * (face->bottom - face->top) * height);
        centreX = (face->left + face->right) / 2.0f * width;
        centreY = (face->top + face->bottom) / 2.0f * height;
    }
    const float cutWidth = std::min(static_cast<float>(width), cutHeight * cut.width / cut.height);
    cutHeight = cutWidth * cut.height / cut.width;
    const float left = std::clamp(centreX - cutWidth / 2.0f, 0.0f, width - cutWidth);
    const float top = std::clamp(centreY - cutHeight / 2.0f, 0.0f, height - cutHeight);
    // Each tile pixel the mean of the output pixels under it.
    std::vector<unsigned char> tile(std::size_t(cut.width) * cut.height * 3);
    for (int ty = 0; ty < cut.height; ++ty)
        for (int tx = 0; tx < cut.width; ++tx) {
            const int x0 = static_cast<int>(left + cutWidth * tx / cut.width);
            const int x1 = std::max(x0 + 1, static_cast<int>(left + cutWidth * (tx + 1) / cut.width));
            const int y0 = static_cast<int>(top + cutHeight * ty / cut.height);
            const int y1 = std::max(y0 + 1, static_cast<int>(top + cutHeight * (ty + 1) / cut.height));
            unsigned sum[3] = {0, 0, 0};
            unsigned count = 0;
            for (int y = y0; y < std::min(y1, height); ++y)
                for (int x = x0; x < std::min(x1, width); ++x, ++count)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += output.data[std::size_t(y) * output.bytesPerRow + std::size_t(x * channels + c)];
            for (int c = 0; c < 3; ++c)
                tile[(std::size_t(ty) * cut.width + tx) * 3 + c] =
                    static_cast<unsigned char>(count ? sum[c] / count : 0);
        }
    const BV::ImageFileWriter::Pixels pixels{tile.data(), cut.width, cut.height, std::size_t(cut.width) * 3,
                                             BV::ImageFileWriter::PixelOrder::RGB};
    if (!BV::ImageFileWriter::writePng(tilePath, pixels, 6))
        return {};
    QFile file(QString::fromStdString(tilePath));
    QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.remove();
    return bytes;
}

}  // namespace

std::vector<QByteArray> lensTiles(const std::string& lensPath, const std::string& picturePath, bool aroundFace,
                                  const std::string& workFolder, const std::vector<TileCut>& cuts,
                                  int wholeOutputFrame) {
    std::vector<QByteArray> tiles(cuts.size());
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
            return tiles;
        const BV::ImageBase output(saved, true, false);
        std::filesystem::remove(saved);
        if (!aroundFace)
            face.reset();
        for (std::size_t i = 0; i < cuts.size(); ++i)
            tiles[i] = cutTile(output, face, cuts[i], workFolder + "/tile.png");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "No tile for %s: %s\n", lensPath.c_str(), error.what());
    }
    return tiles;
}

}  // namespace LensFetch
