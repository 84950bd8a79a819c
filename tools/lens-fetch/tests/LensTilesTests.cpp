// The lens lists' pictures of the demonstration lenses: each face lens run on a real
// face gives a tile of the list's preview shape and a square icon, cut around the face
// from that lens's own output, so that two lenses' tiles look apart.

#include "tools/lens-fetch/LensTiles.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "testing/base/TempFolder.h"
#include "tools/lens-fetch/DemoLenses.h"
#include "tools/lens-host/LensHost.h"

namespace {

const std::string FACE_PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";

// Mean over pixels and channels of the absolute difference of two pictures of one size.
double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

TEST(LensTiles, FaceLensesShowTheirOwnOutputInTheListsShapes) {
    if (!std::filesystem::exists(FACE_PICTURE))
        GTEST_SKIP() << FACE_PICTURE << " is not installed (opencv-doc)";
    QuorTesting::TempFolder folder;
    const std::vector<std::string> ids{"1004", "1007"};  // checker mask, clown nose
    std::map<std::string, std::string> archives;
    LensHost::withEngine([&] {
        for (const auto& lens : LensFetch::demoLenses())
            for (const auto& id : ids)
                if (lens.id == id) {
                    archives[id] = folder.file(id + ".lns");
                    LensFetch::writeDemoLens(lens, folder.file("work-" + id), archives[id]);
                }
    });
    ASSERT_EQ(archives.size(), ids.size());
    std::map<std::string, QImage> previews;
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        const auto tiles =
            LensFetch::lensTiles(archives[id], FACE_PICTURE, LensFetch::TileFocus::Face, folder.file("tiles-" + id),
                                 {LensFetch::ICON_CUT, LensFetch::PREVIEW_CUT});
        ASSERT_EQ(tiles.size(), 2u);
        const QImage icon = QImage::fromData(tiles[0], "PNG");
        const QImage preview = QImage::fromData(tiles[1], "PNG");
        ASSERT_FALSE(icon.isNull() || preview.isNull());
        EXPECT_EQ(icon.size(), QSize(LensFetch::ICON_CUT.width, LensFetch::ICON_CUT.height));
        EXPECT_EQ(preview.size(), QSize(LensFetch::PREVIEW_CUT.width, LensFetch::PREVIEW_CUT.height));
        previews[id] = preview;
    }
    // Cut around the same face, the two lenses' tiles differ by what each lens draws.
    const double apart = meanDifference(previews["1004"], previews["1007"]);
    EXPECT_GT(apart, 4.0);
}

// The caption's yellow (outlined, on a dark band).
bool captionYellow(QRgb p) { return qRed(p) > 200 && qGreen(p) > 160 && qBlue(p) < 90; }

// A caption lens's tiles show its words whole: yellow reaches both outer thirds of
// the tile and never its left or right edge (where the middle cut showed "uor"); and they
// are cuts of the picture like the other lenses' tiles, not the whole frame with black
// bands past its edges (a caption too wide for the tile's shape).
class CaptionTiles : public ::testing::TestWithParam<const char*> {};

TEST_P(CaptionTiles, ShowTheWholeCaptionInACutOfThePicture) {
    QuorTesting::TempFolder folder;
    const std::string id = GetParam();
    std::string archive;
    LensHost::withEngine([&] {
        for (const auto& lens : LensFetch::demoLenses())
            if (lens.id == id) {
                archive = folder.file(id + ".lns");
                LensFetch::writeDemoLens(lens, folder.file("work-" + id), archive);
            }
    });
    ASSERT_FALSE(archive.empty());
    // A grey picture: the caption's yellow is the only yellow.
    const std::string picture = folder.file("grey.png");
    QImage grey(640, 360, QImage::Format_RGB32);
    grey.fill(QColor(110, 110, 110));
    ASSERT_TRUE(grey.save(QString::fromStdString(picture)));
    const auto tiles = LensFetch::lensTiles(archive, picture, LensFetch::TileFocus::Changes, folder.file("tiles"),
                                            {LensFetch::ICON_CUT, LensFetch::PREVIEW_CUT});
    ASSERT_EQ(tiles.size(), 2u);
    for (const QByteArray& bytes : tiles) {
        const QImage tile = QImage::fromData(bytes, "PNG");
        ASSERT_FALSE(tile.isNull());
        SCOPED_TRACE(tile.width());
        int left = tile.width(), right = -1;
        for (int y = 0; y < tile.height(); ++y)
            for (int x = 0; x < tile.width(); ++x)
                if (captionYellow(tile.pixel(x, y))) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, 0) << "no caption in the tile";
        EXPECT_GT(left, 1);
        EXPECT_LT(right, tile.width() - 2);
        EXPECT_LT(left, tile.width() / 3);
        EXPECT_GT(right, tile.width() * 2 / 3);
        // Past the frame's edges a cut is black; the picture is grey there.
        for (const QPoint corner : {QPoint(0, 0), QPoint(tile.width() - 1, 0), QPoint(0, tile.height() - 1),
                                    QPoint(tile.width() - 1, tile.height() - 1)}) {
            const QRgb p = tile.pixel(corner);
            EXPECT_GT(qRed(p) + qGreen(p) + qBlue(p), 60) << "black at " << corner.x() << "," << corner.y();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DemoLenses, CaptionTiles, ::testing::Values("1008", "1009"));

}  // namespace
