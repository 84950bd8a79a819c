/*
 * Runs the lens list models, their proxies, the tray and the categories against a real
 * LensInfoStorage instead of a mock. The models of a test share the fixture's storage, so a change
 * made there has to reach their rows and signals. Results are read back through rowsOf and through
 * signal spies connected before the step they watch. Steps inside a test build on the rows left by
 * earlier ones, so reordering them changes the expected values.
 */
#include <gtest/gtest.h>

#include <limits>

#include <QPointer>
#include <QSignalSpy>
#include <QStringListModel>
#include <nlohmann/json.hpp>

#include "app/LensModels/CategoriesModel.h"
#include "app/LensModels/LensListModels.h"
#include "app/LensModels/RecentsLensModel.h"
#include "app/Lenses/LensInfoStorage.h"
#include "testing/qt/QtApplication.h"

namespace {

using nlohmann::json;
using namespace VCam;

// Reads through the model interface alone, so it serves source models and proxies alike. A row
// without a value for the role shows up as an empty string rather than being left out.
QStringList rowsOf(const QAbstractItemModel& model, int role = BaseLensModel::LENS_ID_ROLE) {
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.data(model.index(row, 0), role).toString();
    return rows;
}

// GoogleTest builds a new fixture for each test, so the storage starts without records or
// favourites every time.
class LensModelsTest : public ::testing::Test {
protected:
    void SetUp() override { QuorTesting::qtApplication(); }
    // Gives a record only an id and a name; the other fields take their defaults for missing keys.
    void addRecord(const QString& id) {
        storage->addLens(LensInfo(
            "/cache/" + id, json{{"unlockable_id", id.toStdString()}, {"lens_name", ("Lens " + id).toStdString()}}));
    }

    std::shared_ptr<LensInfoStorage> storage = std::make_shared<LensInfoStorage>();
};

TEST_F(LensModelsTest, RowsFollowAddsRemovalsAndTheStorage) {
    BaseLensModel model(storage);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy count(&model, &AbstractListModel::countChanged);
    // Four ids with "a" repeated: the repeat must add no row, hence three insertions.
    model.addLensIds({"a", "b", "a", "c"});
    EXPECT_EQ(inserted.count(), 3);
    EXPECT_EQ(model.count(), 3);
    model.removeLensId("zz");
    EXPECT_EQ(removed.count(), 0);

    model.removeLensId("b");
    EXPECT_EQ(rowsOf(model), QStringList({"a", "c"}));
    // Removing the middle row moves "c" from row 2 to row 1, so the lookup from id to row has to
    // follow the shift.
    for (int row = 0; row < model.getLensCount(); ++row)
        EXPECT_EQ(model.getLensIndex(model.getLensId(row)), row);
    // Removing by a reference into the model's own list.
    model.removeLensId(model.getLensIds()[0] == "a" ? QString("a") : QString());
    EXPECT_EQ(rowsOf(model), QStringList({"c"}));

    // A listed id without record answers only its id; its record refreshes the row alone.
    model.addLensIds({"d", "e"});
    // The rows are now c, d, e, so this is row 1. A plain QModelIndex does not follow moving rows,
    // so it is used only until the next removal.
    const QModelIndex d = model.getLensModelIndex("d");
    EXPECT_EQ(model.data(d, BaseLensModel::LENS_ID_ROLE).toString(), "d");
    EXPECT_FALSE(model.data(d, LensInfoStorage::TitleRole).isValid());
    // Forgets earlier signals, so that the count of one below belongs to the new record alone.
    changed.clear();
    addRecord("d");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), d.row());
    EXPECT_EQ(model.data(d, LensInfoStorage::TitleRole).toString(), "Lens d");
    EXPECT_FALSE(model.data(model.index(99, 0), LensInfoStorage::TitleRole).isValid());

    // The storage announces the removal, and the model has to drop the row by itself.
    storage->removeLens("d");
    EXPECT_EQ(rowsOf(model), QStringList({"c", "e"}));

    removed.clear();
    model.addLensId("f");
    model.clear();
    // The rows c, e, f are expected to go one at a time from the end. Argument 1 of rowsRemoved is
    // the first row removed, so the three signals carry 2, 1 and 0.
    ASSERT_EQ(removed.count(), 3);
    EXPECT_EQ(removed[0][1].toInt(), 2);
    EXPECT_EQ(removed[2][1].toInt(), 0);
    EXPECT_EQ(model.count(), 0);
    EXPECT_GE(count.count(), 1);
}

TEST_F(LensModelsTest, FetchingMoreAsksTheGetter) {
    BaseLensModel model(storage);
    QSignalSpy requested(&model, &BaseLensModel::fetchMoreRequested);
    // Without a getter there is nobody to say that more exists, so both ways of asking refuse.
    EXPECT_FALSE(model.canFetchMore({}));
    EXPECT_FALSE(model.tryFetchMore());
    model.setCanFetchGetter([] { return true; });
    // Switching automatic fetching off silences only canFetchMore, which views call on their own;
    // the explicit tryFetchMore still sends the request.
    model.setAutoFetchingEnabled(false);
    EXPECT_FALSE(model.canFetchMore({}));
    EXPECT_TRUE(model.tryFetchMore());
    // The spy has listened since the start, so a count of one also shows that the refused attempt
    // sent nothing.
    EXPECT_EQ(requested.count(), 1);
    model.setAutoFetchingEnabled(true);
    EXPECT_TRUE(model.canFetchMore({}));
}

TEST_F(LensModelsTest, FavouritesMarkTheStorage) {
    FavoritesLensModel favourites(storage);
    // Neither id has a record: the storage keeps favourite marks apart from records, so marking
    // works all the same.
    favourites.addLensIds({"a", "b"});
    EXPECT_TRUE(storage->isLensFavourite("a"));
    favourites.clear();
    EXPECT_FALSE(storage->isLensFavourite("a"));
    EXPECT_FALSE(storage->isLensFavourite("b"));
}

TEST_F(LensModelsTest, KeptRangeNotifiesOnlyRowsThatChanged) {
    VisualCacheLensModel model(storage);
    for (int i = 0; i < 40; ++i)
        model.addLensId(QString::number(i));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Turns each dataChanged into "first-last" and empties the spy, so each call reports only what
    // happened since the previous one.
    auto spans = [&] {
        QStringList out;
        for (const auto& args : changed)
            out << QString("%1-%2").arg(args[0].toModelIndex().row()).arg(args[1].toModelIndex().row());
        changed.clear();
        return out;
    };
    model.setCachedRange(0, 9);
    EXPECT_EQ(spans(), QStringList({"0-9"}));
    // Rows 5 to 9 lie in both ranges and stay silent; 0-4 leave and 10-14 enter.
    model.setCachedRange(5, 14);
    EXPECT_EQ(spans(), QStringList({"0-4", "10-14"}));
    // With no overlap both ranges are reported whole, and the comparison also fixes their order:
    // entering rows first, then leaving ones.
    model.setCachedRange(20, 29);
    EXPECT_EQ(spans(), QStringList({"20-29", "5-14"}));
    model.setCachedRange(20, 29);
    EXPECT_EQ(spans(), QStringList());
    // Clamped, this means 0 to 39. Rows 20-29 were kept already, so only the parts on either side
    // of them are reported.
    model.setCachedRange(-5, 100);  // clamped to the rows there are
    EXPECT_EQ(spans(), QStringList({"0-19", "30-39"}));
    model.setCachedRange(20, 29);
    changed.clear();
    // Both ends of the range are inclusive: rows 20 and 29 count as cached, 19 and 30 do not.
    for (int row = 0; row < 40; ++row)
        EXPECT_EQ(model.data(model.index(row, 0), VisualCacheLensModel::DELEGATE_CACHED_ROLE).toBool(),
                  row >= 20 && row <= 29);
}

TEST_F(LensModelsTest, TrayTakesNewestRecentsThenFeatured) {
    struct Case {
        QStringList recents, featured, tray;
    };
    // In turn: more recents than the three places, so featured is not reached; a featured lens
    // already among the recents, listed once; featured alone, in its own order and cut at three;
    // nothing at all.
    const std::vector<Case> cases{
        {{"a", "b", "c", "d"}, {"x", "y"}, {"d", "c", "b"}},
        {{"a"}, {"a", "x", "y"}, {"a", "x", "y"}},
        {{}, {"x", "y", "z", "w"}, {"x", "y", "z"}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        RecentsLensModel recents(storage);
        BaseLensModel featured(storage);
        // Built while both sources are still empty, so the tray has to follow their later changes.
        // Declared last, it is destroyed before the models it was given pointers to.
        TrayLensesModel tray(storage, &recents, &featured);
        for (const QString& id : c.featured)
            featured.addLensId(id);
        for (const QString& id : c.recents)
            recents.addLensId(id);
        EXPECT_EQ(rowsOf(tray), c.tray) << c.recents.join(',').toStdString();
    }
}

TEST_F(LensModelsTest, LimitProxyFollowsItsSource) {
    BaseLensModel source(storage);
    LimitCountProxyModel proxy;
    proxy.setSourceModel(&source);
    for (int i = 0; i < 8; ++i)
        source.addLensId(QString::number(i));
    // Until a limit is set, every source row passes.
    EXPECT_EQ(proxy.count(), 8);
    QSignalSpy limitChanged(&proxy, &LimitCountProxyModel::countLimitChanged);
    proxy.setCountLimit(5);
    EXPECT_EQ(rowsOf(proxy), QStringList({"0", "1", "2", "3", "4"}));
    // Setting the same limit again must not signal, so the count stays at one.
    proxy.setCountLimit(5);
    EXPECT_EQ(limitChanged.count(), 1);
    // "5" moves from source row 5 to row 4. Its data did not change, only its position, so the
    // proxy has to judge rows anew after a removal.
    source.removeLensId("0");  // a row moves up into the limit
    EXPECT_EQ(rowsOf(proxy), QStringList({"1", "2", "3", "4", "5"}));
    // Zero is a real limit that hides everything, while -1 means no limit and shows the seven rows
    // left.
    proxy.setCountLimit(0);
    EXPECT_EQ(proxy.count(), 0);
    proxy.setCountLimit(-1);
    EXPECT_EQ(proxy.count(), 7);
}

TEST_F(LensModelsTest, RecentsOrderLockAndSavedForm) {
    RecentsLensModel recents(storage);
    RecentsLensProxyModel proxy;
    proxy.setSourceModel(&recents);
    // The proxy's lessThan compares source rows, so only this descending sort puts the newest lens
    // first.
    proxy.sort(0, Qt::DescendingOrder);
    recents.addLensIds({"a", "b", "c"});
    // Activating a listed lens again moves it to the end instead of listing it twice.
    recents.addLensId("a");
    EXPECT_EQ(rowsOf(recents), QStringList({"b", "c", "a"}));
    EXPECT_EQ(rowsOf(proxy), QStringList({"a", "c", "b"}));
    EXPECT_EQ(recents.getLastActivatedLensId(), "a");

    recents.clear();
    recents.addLensIds({"a", "b", "c"});
    recents.setRecentsLocked(true);
    recents.addLensId("c");
    EXPECT_EQ(rowsOf(recents), QStringList({"a", "b", "c"}));
    // "d" is not listed yet and appears at once; "a" is listed, so it keeps its row while the lock
    // holds.
    recents.addLensId("d");
    recents.addLensId("a");
    EXPECT_EQ(rowsOf(recents), QStringList({"a", "b", "c", "d"}));
    // Starting from a b c d, replaying c gives a b d c, d gives a b c d, and a gives b c d a.
    // Replaying only c and a would end in b d c a.
    recents.setRecentsLocked(false);  // c, d, then a move to the end
    EXPECT_EQ(rowsOf(recents), QStringList({"b", "c", "d", "a"}));

    // An activation still waiting when clear runs must not bring its lens back on unlocking.
    recents.setRecentsLocked(true);
    recents.addLensId("a");
    recents.clear();
    recents.setRecentsLocked(false);
    EXPECT_EQ(recents.getLensCount(), 0);
    EXPECT_EQ(recents.getLastActivatedLensId(), "-1");
    EXPECT_TRUE(recents.saveData(60).is_null());

    for (int i = 0; i < 100; ++i)
        recents.addLensId(QString::number(i), QDateTime::fromSecsSinceEpoch(1600000000 + i));
    // Of the ids 0 to 99 the newest sixty are 40 to 99, so the first saved element is "40" with
    // second 1600000040.
    const json saved = recents.saveData(60);
    ASSERT_EQ(saved.size(), 60u);
    EXPECT_EQ(saved[0], json({{"lensId", "40"}, {"timestamp", 1600000040}}));
    EXPECT_EQ(saved[59]["lensId"], "99");
    // A maximum of zero gives null too, not an empty array, although rows exist.
    EXPECT_TRUE(recents.saveData(0).is_null());

    RecentsLensModel loaded(storage);
    // The second element lacks a time and the third an id, so both are skipped. The fractional
    // time of "9" is cut to whole seconds, which the later save shows.
    loaded.loadData(json::array({{{"lensId", "7"}, {"timestamp", 1600000000}},
                                 {{"lensId", "8"}},
                                 {{"timestamp", 5}},
                                 {{"lensId", "9"}, {"timestamp", 1600000001.9}}}));
    EXPECT_EQ(rowsOf(loaded), QStringList({"7", "9"}));
    EXPECT_EQ(loaded.data(loaded.index(0, 0), RecentsLensModel::LAST_ACTIVATED_TIME_ROLE).toDateTime(),
              QDateTime::fromSecsSinceEpoch(1600000000));
    EXPECT_EQ(loaded.saveData(60)[1]["timestamp"], 1600000001);
    // Data that is no array adds nothing, and it does not clear the rows already loaded.
    loaded.loadData(json::object());
    loaded.loadData(nullptr);
    EXPECT_EQ(loaded.getLensCount(), 2);
    EXPECT_THROW(loaded.loadData(json::array({"a string"})), json::type_error);
    // Times no count of seconds holds name no moment: skipped, the rest still load.
    RecentsLensModel huge(storage);
    huge.loadData(json::array({{{"lensId", "1"}, {"timestamp", 1e300}},
                               {{"lensId", "2"}, {"timestamp", std::numeric_limits<uint64_t>::max()}},
                               {{"lensId", "3"}, {"timestamp", 1600000000}}}));
    EXPECT_EQ(huge.getLensCount(), 1);
    // A missing id is skipped, but an id of the wrong type is an error.
    EXPECT_THROW(loaded.loadData(json::array({{{"lensId", 5}, {"timestamp", 1}}})), json::type_error);
    // The id is read before the time: with both wrong, the error names the id's type.
    try {
        loaded.loadData(json::array({{{"lensId", 5}, {"timestamp", "late"}}}));
        ADD_FAILURE() << "no type error";
    } catch (const json::type_error& error) {
        // Had the time been read first, the message would complain about a string where a number
        // was wanted.
        EXPECT_NE(std::string(error.what()).find("type must be string, but is number"), std::string::npos)
            << error.what();
    }
}

TEST_F(LensModelsTest, CategoriesEachWithItsLensModel) {
    auto categories = std::make_shared<CategoryInfoStorage>(storage);
    QSignalSpy added(categories.get(), &CategoryInfoStorage::categoryAdded);
    QSignalSpy updated(categories.get(), &CategoryInfoStorage::categoryUpdated);
    QSignalSpy removedCategory(categories.get(), &CategoryInfoStorage::categoryRemoved);
    const CategoryInfo sports(json{{"id", "sports"},
                                   {"lens_count", 12.9},
                                   {"thumbnails", {{"primary", "https://t/t.png"}}},
                                   {"labels", {{"secondary", "new"}}},
                                   {"author", json::object()}});
    EXPECT_EQ(sports.getLensCount(), 12);
    EXPECT_EQ(sports.getPrimaryLabel(), "");
    EXPECT_THROW(CategoryInfo(json{{"id", "x"}, {"thumbnails", json::object()}, {"labels", json::object()}}),
                 json::type_error);

    CategoriesModel model(categories, storage);
    // The category storage keeps one entry per id, so the second call counts there as an update,
    // not as an addition.
    model.addCategory(sports);
    model.addCategory(sports);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(categories->getCategoriesCount(), 1);
    EXPECT_EQ(model.rowCount(), 2);  // a repeated id is listed twice
    EXPECT_EQ(model.data(model.index(0, 0), CategoryInfoStorage::ThumbnailUrlRole).toString(), "https://t/t.png");
    EXPECT_EQ(model.roleNames()[CategoryInfoStorage::ThumbnailUrlRole], "thumbnailRole");
    EXPECT_EQ(model.data(model.index(1, 0), CategoriesModel::CATEGORY_ID_ROLE).toString(), "sports");

    BaseLensModel* lenses = model.getLensModel("sports");
    ASSERT_NE(lenses, nullptr);
    // The role and getLensModel have to hand out the same object, or a view and its caller would
    // work on different lists.
    EXPECT_EQ(model.data(model.index(0, 0), CategoriesModel::LENS_MODEL_ROLE).value<CategoryLensModel*>(), lenses);
    QSignalSpy fetch(&model, &CategoriesModel::fetchMoreRequested);
    EXPECT_FALSE(lenses->canFetchMore({}));
    QString askedFor;
    // One getter serves the lens models of all categories, so it is told which category is asking.
    model.setCanFetchCategoryLensesGetter([&](const QString& id) {
        askedFor = id;
        return true;
    });
    EXPECT_TRUE(lenses->canFetchMore({}));
    EXPECT_EQ(askedFor, "sports");
    // The request surfaces on the categories model, carrying the id of the category it came from.
    lenses->fetchMore({});
    ASSERT_EQ(fetch.count(), 1);
    EXPECT_EQ(fetch[0][0].toString(), "sports");

    // After clear the old lens model lives until the event loop, cut off from the categories.
    QPointer<BaseLensModel> old(lenses);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.getLensModel("sports"), nullptr);
    EXPECT_EQ(categories->data("sports", CategoryInfoStorage::TitleRole).toString(), "");
    // Clearing the model empties its list only; the category storage still knows the category.
    EXPECT_TRUE(categories->hasCategory("sports"));
    ASSERT_FALSE(old.isNull());
    EXPECT_FALSE(old->canFetchMore({}));
    // An object given to deleteLater goes only when its DeferredDelete event is delivered. No
    // event loop runs here, so the events are sent by hand; a null receiver means those of every
    // object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());

    categories->addCategoryLenses("sports", {"l1", "l2", "l1"});
    categories->addCategoryLenses("art", {"l1"});
    // "l1" has no record, yet the storage announces its removal anyway. Each category then loses
    // only the first occurrence, so "sports" keeps its second "l1".
    storage->removeLens("l1");
    EXPECT_EQ(categories->getCategoryLenses("sports"), (std::vector<LensId>{"l2", "l1"}));
    EXPECT_TRUE(categories->getCategoryLenses("art").empty());
    // Removing an unknown category still signals. The count of one also shows that model.clear()
    // above removed no category from the storage.
    categories->removeCategory("never-added");
    EXPECT_EQ(removedCategory.count(), 1);
}

}  // namespace
