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
#include <memory>
#include <string>

#include "Src/Effects/Scene/LensArchiveWriter.h"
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

// Mean over the region's pixels and channels of the absolute difference of two pictures.
double meanDifference(const QImage& a, const QImage& b, const QRect& region) {
    double sum = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * region.width() * region.height());
}

struct FaceTileCase {
    const char* id;
    // The least mean difference from the plain picture over the face, per tile.
    double onFace;
};

void PrintTo(const FaceTileCase& c, std::ostream* out) { *out << c.id; }

// A face lens's tiles show its effect on the face. Against the tiles of a lens that only
// follows the face (the plain picture cut around the same face), the face's part differs
// by what the lens draws, and the preview's top and bottom bands (hair and shirt) match, so
// both are cuts around the tracked face. The face steps in on a later frame, as in front of
// a camera: a tile taken on a fixed early frame (the third) shows the grey without the face,
// and one taken as the face is first found can show it without the lens.
class FaceLensTiles : public ::testing::TestWithParam<FaceTileCase> {
protected:
    static void SetUpTestSuite() {
        if (!std::filesystem::exists(FACE_PICTURE))
            return;
        folder_ = std::make_unique<QuorTesting::TempFolder>();
        LensHost::withEngine([] {
            for (const auto& lens : LensFetch::demoLenses())
                if (lens.effect == LensFetch::DemoEffect::Face) {
                    archives_[lens.id] = folder_->file(lens.id + ".lns");
                    LensFetch::writeDemoLens(lens, folder_->file("work-" + lens.id), archives_[lens.id]);
                }
            // Its script asks for the face, which keeps the face tracked; it draws nothing.
            BV::Diorel::Infrastructure::SceneLensDescription follower;
            follower.scripts.push_back(
                {"scripts/face.js", "script.createEvent('FaceFoundEvent').bind(function () {});\n", {}, {}});
            BV::Diorel::Infrastructure::writeSceneLensArchive(follower, folder_->file("work-follower"),
                                                              folder_->file("follower.lns"));
        });
        plain_ = tiles(folder_->file("follower.lns"), "follower");
    }
    static void TearDownTestSuite() {
        archives_.clear();
        plain_.clear();
        folder_.reset();
    }
    void SetUp() override {
        if (!folder_)
            GTEST_SKIP() << FACE_PICTURE << " is not installed (opencv-doc)";
    }

    // The icon and the preview, decoded.
    static std::vector<QImage> tiles(const std::string& archive, const std::string& name) {
        const auto bytes =
            LensFetch::lensTiles(archive, FACE_PICTURE, LensFetch::TileFocus::Face, folder_->file("tiles-" + name),
                                 {LensFetch::ICON_CUT, LensFetch::PREVIEW_CUT}, 3, FACE_STEPS_IN);
        std::vector<QImage> pictures;
        for (const QByteArray& tile : bytes)
            pictures.push_back(QImage::fromData(tile, "PNG"));
        return pictures;
    }

    static constexpr int FACE_STEPS_IN = 8;
    static inline std::unique_ptr<QuorTesting::TempFolder> folder_;
    static inline std::map<std::string, std::string> archives_;
    static inline std::vector<QImage> plain_;
};

TEST_P(FaceLensTiles, ShowTheLensOnTheTrackedFace) {
    ASSERT_EQ(plain_.size(), 2u);
    ASSERT_FALSE(plain_[0].isNull() || plain_[1].isNull());
    const FaceTileCase& lens = GetParam();
    ASSERT_EQ(archives_.count(lens.id), 1u);
    const std::vector<QImage> shown = tiles(archives_[lens.id], lens.id);
    ASSERT_EQ(shown.size(), 2u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const QImage& tile = shown[i];
        ASSERT_EQ(tile.size(), plain_[i].size());
        SCOPED_TRACE(tile.width());
        // The tracked face fills the middle of each cut (a third of the preview's height,
        // more of the icon's).
        const QRect face =
            i == 0
                ? QRect(tile.width() * 3 / 10, tile.height() * 3 / 10, tile.width() * 4 / 10, tile.height() * 4 / 10)
                : QRect(tile.width() * 3 / 10, tile.height() * 7 / 20, tile.width() * 4 / 10, tile.height() * 3 / 10);
        EXPECT_GT(meanDifference(tile, plain_[i], face), lens.onFace);
    }
    // The preview's bands a face height above and below the face: the lens draws none of
    // them, and the cut is the plain one's when both are around the same face.
    const QImage& preview = shown[1];
    const int band = preview.height() * 15 / 100;
    EXPECT_LT(meanDifference(preview, plain_[1], QRect(0, 0, preview.width(), band)), 1.0);
    EXPECT_LT(meanDifference(preview, plain_[1], QRect(0, preview.height() - band, preview.width(), band)), 1.0);
}

// Measured on messi5: the mask and the mesh over 60 levels, the soft skin about 1.5, the
// nose about 4 (a small part of the face).
INSTANTIATE_TEST_SUITE_P(DemoLenses, FaceLensTiles,
                         ::testing::Values(FaceTileCase{"1004", 30.0}, FaceTileCase{"1005", 30.0},
                                           FaceTileCase{"1006", 0.6}, FaceTileCase{"1007", 1.5}));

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
