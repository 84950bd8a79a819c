/*
 * Drives a LensInfoStorage through adding, replacing, marking and removing records, and compares
 * both what it returns and what it announces. The fixture turns the three signals into lines of
 * one text list in the order they arrive, so a test can check the sequence as well as the number
 * of announcements. GoogleTest makes a new fixture object for each test, so storage and list start
 * empty. The colour tests compare with the list of colours kept here, which has to change together
 * with the colours the storage draws.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <set>
#include <vector>
#include <nlohmann/json.hpp>

#include "app/Lenses/LensInfoStorage.h"
#include "testing/qt/QtApplication.h"

namespace {

using nlohmann::json;
using VCam::LensInfo;
using VCam::LensInfoStorage;

// The tiles' 28 opaque colours.
const std::vector<QColor> PALETTE = [] {
    std::vector<QColor> colours;
    for (const char* name :
         {"#68CBF8", "#BE9AD8", "#F38294", "#64CEB7", "#FBB16B", "#FEE28D", "#9A9FA6", "#2AB0F7", "#9C69C6", "#EC445D",
          "#34B491", "#F9883B", "#FDD45E", "#656D76", "#26A2E6", "#8C51B7", "#DB2D46", "#2FA583", "#EB7934", "#EDC44C",
          "#4E565E", "#239ADE", "#8546AF", "#D32A3C", "#2D9E7C", "#E27132", "#E5BD45", "#434A52"})
        colours.emplace_back(name);
    return colours;
}();

class LensInfoStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTesting::qtApplication();
        // No context object is given, so the connections last as long as storage does.
        QObject::connect(&storage, &LensInfoStorage::lensAdded, [this](const LensId& id) { events << "added " + id; });
        QObject::connect(&storage, &LensInfoStorage::lensUpdated,
                         [this](const LensId& id) { events << "updated " + id; });
        QObject::connect(&storage, &LensInfoStorage::lensRemoved,
                         [this](const LensId& id) { events << "removed " + id; });
    }
    // Goes through the JSON constructor, so the id has to be an acceptable one or the record comes
    // out invalid.
    static LensInfo lens(const char* id, const char* title) {
        return LensInfo("/cache/" + QString(id), json{{"unlockable_id", id}, {"lens_name", title}});
    }

    LensInfoStorage storage;
    QStringList events;
};

TEST_F(LensInfoStorageTest, ASecondAddReplacesTheRecordAndKeepsColourAndFavourite) {
    storage.addLens(lens("a", "First"));
    const QVariant colour = storage.data("a", LensInfoStorage::MainColorRole);
    storage.setLensFavourite("a", true);
    storage.addLens(lens("a", "Second"));
    // Setting the favourite mark counts as an update, so the first "updated a" belongs to it and
    // the second to the replaced record.
    EXPECT_EQ(events, (QStringList{"added a", "updated a", "updated a"}));
    EXPECT_EQ(storage.getLens("a").getTitle(), "Second");
    EXPECT_EQ(storage.data("a", LensInfoStorage::MainColorRole), colour);
    EXPECT_EQ(storage.data("a", LensInfoStorage::IsFavoriteRole), QVariant(true));
}

TEST_F(LensInfoStorageTest, FavouritesMayComeBeforeTheRecord) {
    storage.setLensFavourite("b", true);
    EXPECT_TRUE(storage.isLensFavourite("b"));
    // The mark is already held, yet data() answers with an invalid value because it looks for a
    // record first.
    EXPECT_FALSE(storage.data("b", LensInfoStorage::IsFavoriteRole).isValid());
    storage.addLens(lens("b", "B"));
    EXPECT_EQ(storage.data("b", LensInfoStorage::IsFavoriteRole), QVariant(true));
    storage.setLensFavourite("b", false);
    storage.setLensFavourite("b", false);  // announced even when nothing changes
    // The first "updated b" comes before "added b", so a listener must cope with an update for an
    // id that has no record yet.
    EXPECT_EQ(events, (QStringList{"updated b", "added b", "updated b", "updated b"}));
}

TEST_F(LensInfoStorageTest, RemovingForgetsEverythingAndIsAlwaysAnnounced) {
    storage.addLens(lens("c", "C"));
    storage.setLensFavourite("c", true);
    storage.removeLens("c");
    storage.removeLens("never");
    EXPECT_FALSE(storage.hasLens("c"));
    EXPECT_FALSE(storage.isLensFavourite("c"));
    EXPECT_FALSE(storage.getLens("c").isValid());
    // mid(2) skips "added c" and "updated c". The id "never" had no record, and its removal still
    // sends the signal.
    EXPECT_EQ(events.mid(2), (QStringList{"removed c", "removed never"}));
}

TEST_F(LensInfoStorageTest, RolesOfTheTable) {
    storage.addLens(LensInfo("", json{{"unlockable_id", "d"},
                                      {"lens_name", "Dog"},
                                      {"user_display_name", "Ann"},
                                      {"icon_url", "https://i"},
                                      {"quorcode_url", "https://q"},
                                      {"obfuscated_user_slug", "ann"},
                                      {"image_sequence", {{"url_pattern", "https://p/%d"}, {"size", 3}}}}));
    // Qt::UserRole is 256, so the nine roles take 257 to 265 and InfoRolesCount becomes 266: the
    // first value past the table, not the number of roles.
    EXPECT_EQ(LensInfoStorage::TitleRole, 257);
    EXPECT_EQ(LensInfoStorage::InfoRolesCount, 266);
    EXPECT_EQ(storage.data("d", Qt::DisplayRole), QVariant("Dog"));
    EXPECT_EQ(storage.data("d", LensInfoStorage::TitleRole), QVariant("Dog"));
    EXPECT_EQ(storage.data("d", LensInfoStorage::AuthorRole), QVariant("Ann"));
    EXPECT_TRUE(storage.data("d", LensInfoStorage::AuthorPageUrlRole).toString().endsWith("/creator/ann"));
    EXPECT_EQ(storage.data("d", LensInfoStorage::IconUrlRole), QVariant("https://i"));
    EXPECT_EQ(storage.data("d", LensInfoStorage::QuorcodeUrlRole), QVariant("https://q"));
    EXPECT_EQ(storage.data("d", LensInfoStorage::PreviewRole), QVariant("https://p/0"));
    EXPECT_EQ(storage.data("d", LensInfoStorage::PreviewSequenceRole).value<VCam::ImageSequenceInfo>().getSize(), 3);
    // 266 is InfoRolesCount itself, the nearest value past the table. Qt::DecorationRole is a
    // standard role that, unlike Qt::DisplayRole, has no answer here.
    for (const int role : {266, 267, 300, int(Qt::DecorationRole)})
        EXPECT_FALSE(storage.data("d", role).isValid()) << role;
    EXPECT_FALSE(storage.data("missing", LensInfoStorage::TitleRole).isValid());
}

TEST_F(LensInfoStorageTest, ColoursComeFromThePalette) {
    const auto& palette = PALETTE;
    for (int i = 0; i < 200; ++i) {
        const QString id = QString("lens%1").arg(i);
        storage.addLens(LensInfo("", id));
        const QColor colour = storage.data(id, LensInfoStorage::MainColorRole).value<QColor>();
        EXPECT_NE(std::find(palette.begin(), palette.end(), colour), palette.end());
        EXPECT_EQ(colour.alpha(), 255);
    }
}

// The draw is uniform and owes nothing to the id: the same lens added anew gets other colours,
// and every colour of the palette comes up (a miss by chance is below 1e-40).
TEST_F(LensInfoStorageTest, ColoursAreDrawnNotDerivedFromTheId) {
    const auto& palette = PALETTE;
    // QRgb is a plain number that std::set can order; QColor has no such ordering.
    std::set<QRgb> sameIdColours;
    std::set<QRgb> allColours;
    for (int i = 0; i < 2800; ++i) {
        storage.addLens(LensInfo("", QStringLiteral("same")));
        const QRgb colour = storage.data("same", LensInfoStorage::MainColorRole).value<QColor>().rgba();
        // Without the removal the next add would replace the record and keep its colour, so the
        // loop would see one colour 2800 times.
        storage.removeLens("same");
        if (i < 50)
            sameIdColours.insert(colour);
        allColours.insert(colour);
    }
    EXPECT_GT(sameIdColours.size(), 1u);
    // 2800 draws over 28 colours give about 100 for each. The sizes match only while the palette
    // entries are distinct, since a repeated entry would count once in the set.
    EXPECT_EQ(allColours.size(), palette.size());
}

}  // namespace
