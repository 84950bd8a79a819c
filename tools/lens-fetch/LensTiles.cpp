#include "tools/lens-fetch/LensTiles.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// Detection runs beside the frames, and its networks load beside the first ones: on a busy
// machine that takes longer than a burst of unpaced frames lasts (a tile then showed the
// plain picture), so the face is searched on frames paced as a camera delivers them, for
// at most this long.
constexpr int FACE_SEARCH_SECONDS = 10;
// Frames after the first tracked one, so that the lens's content has settled on the face.
constexpr int FRAMES_AFTER_FACE = 5;

// The part of the output a tile shows, in output pixels; it may pass the output's edges.
struct Region {
    float left, top, width, height;
};

// The largest difference of a channel for a pixel to count as changed by the lens
// (the engine's output of an unchanged frame can differ by a level or two).
constexpr int CHANGED = 40;
// Room around the changes, as a fraction of their size.
constexpr float CHANGES_MARGIN = 0.12f;

// The cut's shape around the face, or in the middle of the output, inside the output.
Region faceOrMiddle(const BV::ImageBase& output, const std::optional<LensHost::FaceBox>& face, const TileCut& cut) {
    const int width = output.width, height = output.height;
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
    return {left, top, cutWidth, cutHeight};
}

// The box of the pixels the lens changed; none when it changed none.
std::optional<Region> changedBox(const BV::ImageBase& output, const BV::ImageBase& unchanged) {
    if (output.width != unchanged.width || output.height != unchanged.height)
        return std::nullopt;
    int left = output.width, top = output.height, right = -1, bottom = -1;
    for (int y = 0; y < output.height; ++y)
        for (int x = 0; x < output.width; ++x) {
            const unsigned char* a =
                output.data + std::size_t(y) * output.bytesPerRow + std::size_t(x) * output.bytesPerPixel;
            const unsigned char* b =
                unchanged.data + std::size_t(y) * unchanged.bytesPerRow + std::size_t(x) * unchanged.bytesPerPixel;
            bool changed = false;
            for (int c = 0; c < 3; ++c)
                changed = changed || std::abs(int(a[c]) - int(b[c])) > CHANGED;
            if (changed) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    if (right < 0)
        return std::nullopt;
    return Region{float(left), float(top), float(right - left + 1), float(bottom - top + 1)};
}

// The cut's shape holding the whole box with a margin, centred on it.
Region aroundBox(const Region& box, const TileCut& cut) {
    const float wantedWidth = box.width * (1 + 2 * CHANGES_MARGIN);
    const float wantedHeight = box.height * (1 + 2 * CHANGES_MARGIN);
    const float cutWidth = std::max(wantedWidth, wantedHeight * cut.width / cut.height);
    const float cutHeight = cutWidth * cut.height / cut.width;
    return {box.left + box.width / 2 - cutWidth / 2, box.top + box.height / 2 - cutHeight / 2, cutWidth, cutHeight};
}

// One cut of the output, as PNG bytes; empty when it cannot be written.
QByteArray cutTile(const BV::ImageBase& output, const Region& region, const TileCut& cut, const std::string& tilePath) {
    const int width = output.width, height = output.height, channels = output.bytesPerPixel;
    // Each tile pixel the mean of the output pixels under it (black past the output's edges).
    std::vector<unsigned char> tile(std::size_t(cut.width) * cut.height * 3);
    for (int ty = 0; ty < cut.height; ++ty)
        for (int tx = 0; tx < cut.width; ++tx) {
            const int x0 = static_cast<int>(std::floor(region.left + region.width * tx / cut.width));
            const int x1 =
                std::max(x0 + 1, static_cast<int>(std::floor(region.left + region.width * (tx + 1) / cut.width)));
            const int y0 = static_cast<int>(std::floor(region.top + region.height * ty / cut.height));
            const int y1 =
                std::max(y0 + 1, static_cast<int>(std::floor(region.top + region.height * (ty + 1) / cut.height)));
            unsigned sum[3] = {0, 0, 0};
            unsigned count = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x, ++count)
                    if (x >= 0 && y >= 0 && x < width && y < height)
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

// Runs the frames (with the lens, or without it when `lensPath` is empty) and gives the
// last one's saved picture and the face tracked on the way.
std::string runFrames(const std::string& lensPath, const std::string& picturePath, int pictureFromFrame,
                      bool aroundFace, const std::string& workFolder, int wholeOutputFrame,
                      std::optional<LensHost::FaceBox>& face) {
    LensHost::Options options;
    options.lensPath = lensPath;
    options.picturePath = picturePath;
    options.pictureFromFrame = pictureFromFrame;
    options.pngDir = workFolder;
    options.frames = aroundFace ? FACE_SEARCH_SECONDS * LensHost::FRAME_RATE : std::max(1, wholeOutputFrame);
    options.framesAfterFace = aroundFace ? FRAMES_AFTER_FACE : -1;
    options.realTime = aroundFace;
    options.saveFrames = {options.frames - 1};
    std::string saved;
    LensHost::run(options, [&](const LensHost::FrameReport& frame) {
        if (!frame.savedPng.empty())
            saved = frame.savedPng;
        if (frame.face)
            face = frame.face;
    });
    return saved;
}

}  // namespace

std::vector<QByteArray> lensTiles(const std::string& lensPath, const std::string& picturePath, TileFocus focus,
                                  const std::string& workFolder, const std::vector<TileCut>& cuts, int wholeOutputFrame,
                                  int pictureFromFrame) {
    std::vector<QByteArray> tiles(cuts.size());
    try {
        std::filesystem::create_directories(workFolder);
        const bool aroundFace = focus == TileFocus::Face;
        std::optional<LensHost::FaceBox> face;
        const std::string saved =
            runFrames(lensPath, picturePath, pictureFromFrame, aroundFace, workFolder, wholeOutputFrame, face);
        if (saved.empty())
            return tiles;
        const BV::ImageBase output(saved, true, false);
        std::filesystem::remove(saved);
        if (!aroundFace)
            face.reset();
        else if (!face)
            std::fprintf(stderr, "No face tracked on %s in %d s: the tile of %s is cut from the middle\n",
                         picturePath.c_str(), FACE_SEARCH_SECONDS, lensPath.c_str());
        std::optional<Region> changes;
        if (focus == TileFocus::Changes) {
            std::optional<LensHost::FaceBox> ignored;
            const std::string plain =
                runFrames({}, picturePath, pictureFromFrame, false, workFolder, wholeOutputFrame, ignored);
            if (!plain.empty()) {
                const BV::ImageBase unchanged(plain, true, false);
                std::filesystem::remove(plain);
                changes = changedBox(output, unchanged);
            }
        }
        for (std::size_t i = 0; i < cuts.size(); ++i)
            tiles[i] = cutTile(output, changes ? aroundBox(*changes, cuts[i]) : faceOrMiddle(output, face, cuts[i]),
                               cuts[i], workFolder + "/tile.png");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "No tile for %s: %s\n", lensPath.c_str(), error.what());
    }
    return tiles;
}

}  // namespace LensFetch
