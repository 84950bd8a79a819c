// The lens store through the real dispatcher over a scripted catalogue client:
// the start requests, the first featured lens, activation and its queued
// actions, paging, search and the settings section.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/Foundation/Constants.h"
#include "app/LensCatalogue/LensCache.h"
#include "app/LensCatalogue/LensProvider.h"
#include "app/LensModels/CategoriesModel.h"
#include "app/LensModels/LensListModels.h"
#include "app/LensModels/RecentsLensModel.h"
#include "app/Lenses/LensInfoStorage.h"
#include "app/Network/Deployment.h"
#include "app/Stores/LensStore.h"
#include "app/Stores/tests/StoreFixture.h"
#include "app/Stores/tests/StoreTestAccess.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace VCam;
using VCamTest::Dispatching;
const QString NONE = Constants::General::INVALID_LENS_ID;

// Records every request as text; acquisitions of `cached` lenses answer at once.
class ScriptedCatalogue : public LensProvider {
public:
    void checkForUpdates(const LensId& id) override { calls << "updates:" + id; }
    void requestScheduledLenses() override { calls << "scheduled"; }
    void requestLensAcquire(const LensId& id) override {
        calls << "acquire:" + id;
        if (cached.contains(id))
            emit lensAcquireSuccess(id, "hint");
    }
    void requestCommunityLenses(int offset) override { calls << "community:" + QString::number(offset); }
    void requestLensesInfo(const std::vector<LensId>& ids) override {
        QStringList list;
        for (const auto& id : ids)
            list << id;
        calls << "info:" + list.join(',');
    }
    void requestLensSearch(const QString& text) override { calls << "search:" + text; }
    void requestCategories() override { calls << "categories"; }
    void requestCategoryLenses(const QString& id, int offset) override {
        calls << "category:" + id + ":" + QString::number(offset);
    }
    QStringList calls;
    QStringList cached;
};

std::vector<LensInfo> lenses(const QStringList& ids) {
    std::vector<LensInfo> made;
    for (const auto& id : ids)
        made.emplace_back(QString(), id);
    return made;
}

class LensStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTesting::qtApplication();
        catalogue = new ScriptedCatalogue;
        store = LensStoreTestAccess::make(d.provider, storage, nullptr, catalogue);
        LensStoreTestAccess::lensCache(*store)->setCacheLocation(QString::fromStdString(temp.path()));
    }
    void start(nlohmann::json config = nlohmann::json::object()) {
        store->loadConfig(std::move(config));
        d.start({store});
    }
    // The lens handed to the core store by each SetCoreProcessingLens, as "id|path".
    QStringList processingLenses() const {
        QStringList handed;
        for (const QVariant& payload : d.recorder->payloads(ActionType::SetCoreProcessingLens)) {
            const auto lens = payload.value<CoreProcessingLens>();
            handed << lens.lensId + "|" + lens.path;
        }
        return handed;
    }
    void activate(const QString& id) {
        d.provider.setActiveLens(id, ActionContext::Featured);
        d.settle();
    }

    QuorTesting::TempFolder temp;
    Dispatching d;
    std::shared_ptr<LensInfoStorage> storage = std::make_shared<LensInfoStorage>();
    ScriptedCatalogue* catalogue = nullptr;
    std::shared_ptr<LensStore> store;
};

// Each model property spells its model's class; QML sees the meta object the model has, which
// for the tray's list and the recents' proxy is that of their base.
TEST_F(LensStoreTest, TheModelPropertiesAreTheModelsOfTheirClasses) {
    struct Model {
        const char* property;
        const char* type;
        const char* seenAs;
    };
    const std::vector<Model> models{
        {"featuredLensModel", "VCam::BaseLensModel", "VCam::BaseLensModel"},
        {"countLimitedFeaturedLensModel", "VCam::LimitCountProxyModel", "VCam::LimitCountProxyModel"},
        {"topCommunityLensModel", "VCam::VisualCacheLensModel", "VCam::VisualCacheLensModel"},
        {"searchLensModel", "VCam::BaseLensModel", "VCam::BaseLensModel"},
        {"favoriteLensesModel", "VCam::FavoritesLensModel", "VCam::FavoritesLensModel"},
        {"recentsLensModel", "VCam::RecentsLensModel", "VCam::RecentsLensModel"},
        {"recentsLensProxyModel", "VCam::RecentsLensProxyModel", "QSortFilterProxyModel"},
        {"categoriesLensModel", "VCam::CategoriesModel", "VCam::CategoriesModel"},
        {"countLimitedCategoriesModel", "VCam::LimitCountProxyModel", "VCam::LimitCountProxyModel"},
        {"trayLensesModel", "VCam::TrayLensesModel", "VCam::BaseLensModel"},
    };
    const QMetaObject* meta = store->metaObject();
    for (const Model& m : models) {
        const QMetaProperty property = meta->property(meta->indexOfProperty(m.property));
        EXPECT_EQ(std::string(property.typeName()), std::string(m.type) + "*") << m.property;
        EXPECT_TRUE(property.isConstant()) << m.property;
        QObject* model = store->property(m.property).value<QObject*>();
        ASSERT_NE(model, nullptr) << m.property;
        EXPECT_STREQ(model->metaObject()->className(), m.seenAs) << m.property;
        EXPECT_EQ(model->parent(), store.get()) << m.property;
    }
}

TEST_F(LensStoreTest, FirstStartAppliesTheRetouchLensThenTheFirstFeaturedLensOnce) {
    start();
    const QString retouch = Constants::General::getRetouchLensPath();
    EXPECT_EQ(processingLenses(), QStringList{NONE + "|" + retouch});
    EXPECT_EQ(catalogue->calls, (QStringList{"info:", "info:", "scheduled", "categories", "community:0"}));
    EXPECT_TRUE(store->isFetching());
    ASSERT_EQ(d.recorder->payloads(ActionType::NotifyFavoriteLensesCounted).size(), 1u);

    emit catalogue->scheduledLensesSuccess({});
    d.settle();
    EXPECT_TRUE(d.recorder->payloads(ActionType::SetActiveLensId).empty());
    catalogue->cached << "a";
    emit catalogue->scheduledLensesSuccess(lenses({"a", "b"}));
    d.settle();
    EXPECT_EQ(store->featuredLensModel()->getLensCount(), 2);
    ASSERT_EQ(d.recorder->payloads(ActionType::SetActiveLensId).size(), 1u);
    EXPECT_EQ(LensStoreTestAccess::appliedLensId(*store), "a");
    EXPECT_EQ(processingLenses().last(), "a|" + LensStoreTestAccess::lensCache(*store)->getLensScenePath("a"));
    EXPECT_FALSE(store->getConfig()["apply_first_scheduled"].get<bool>());

    emit catalogue->scheduledLensesSuccess(lenses({"c"}));
    d.settle();
    EXPECT_EQ(d.recorder->payloads(ActionType::SetActiveLensId).size(), 1u);
}

// Every list fills as its answer comes, also while a first start's lens is being acquired.
TEST_F(LensStoreTest, AtAFirstStartEveryListFillsAsItsAnswerComes) {
    start({{"favorites", {"f"}}});
    EXPECT_EQ(catalogue->calls.mid(0, 3), (QStringList{"info:f", "info:", "scheduled"}));
    emit catalogue->communityLensesSuccess(lenses({"x"}));
    EXPECT_EQ(store->topCommunityLensModel()->getLensCount(), 1);
    EXPECT_FALSE(store->isFetching());
    emit catalogue->scheduledLensesSuccess(lenses({"a", "b"}));
    EXPECT_EQ(store->featuredLensModel()->getLensCount(), 2);
    EXPECT_FALSE(store->isIniting());
    const nlohmann::json category{{"id", "c"},
                                  {"title", "Colours"},
                                  {"thumbnails", nlohmann::json::object()},
                                  {"labels", nlohmann::json::object()},
                                  {"author", nlohmann::json::object()}};
    emit catalogue->categoriesRequestSuccess({CategoryInfo(category)});
    EXPECT_EQ(store->categoriesLensModel()->rowCount(), 1);
    d.settle();
    ASSERT_TRUE(catalogue->calls.contains("acquire:a"));
    EXPECT_TRUE(store->isAcquiring());
    emit catalogue->communityLensesSuccess(lenses({"y"}));
    EXPECT_EQ(store->topCommunityLensModel()->getLensCount(), 2);
}

TEST_F(LensStoreTest, ACachedLensIsAcquiredAndHandedOnInOneAction) {
    start({{"apply_first_scheduled", false}});
    catalogue->cached << "a";
    QSignalSpy acquiring(store.get(), &LensStore::isAcquiringChanged);
    d.recorder->actions.clear();
    activate("a");
    EXPECT_EQ(acquiring.count(), 2);
    EXPECT_FALSE(store->isAcquiring());
    EXPECT_EQ(d.recorder->types(),
              (std::vector<ActionType>{ActionType::SetActiveLensId, ActionType::SetCoreProcessingLens,
                                       ActionType::SetMainLensHint, ActionType::ActiveLensChanged}));
    EXPECT_TRUE(catalogue->calls.contains("updates:a"));
    EXPECT_TRUE(store->recentsLensModel()->hasLensId("a"));

    // The lens already applied is not handed over again.
    activate("a");
    EXPECT_EQ(processingLenses().size(), 1);
}

TEST_F(LensStoreTest, OnlyTheLastChoiceIsAppliedAndOffHandsOverTheRetouchLens) {
    start({{"apply_first_scheduled", false}});
    activate("a");
    activate("b");
    EXPECT_TRUE(store->isAcquiring());
    emit catalogue->lensAcquireSuccess("a", "");  // late: the user has left it
    d.settle();
    EXPECT_EQ(LensStoreTestAccess::appliedLensId(*store), NONE);
    emit catalogue->lensAcquireSuccess("b", "");
    d.settle();
    EXPECT_EQ(LensStoreTestAccess::appliedLensId(*store), "b");
    const QString retouch = Constants::General::getRetouchLensPath();
    EXPECT_EQ(processingLenses(), (QStringList{NONE + "|" + retouch,
                                               "b|" + LensStoreTestAccess::lensCache(*store)->getLensScenePath("b")}));

    d.provider.toggleActiveLens("b", ActionContext::Featured);
    d.settle();
    EXPECT_EQ(processingLenses().last(), NONE + "|" + retouch);
    d.provider.setApplyRetouchLens(false);
    d.settle();
    EXPECT_EQ(processingLenses().last(), NONE + "|");

    // With no lens chosen, the toggle brings back the last activated lens.
    d.provider.toggleLens(ActionContext::Shortcut);
    d.settle();
    EXPECT_EQ(LensStoreTestAccess::currentLensId(*store), "b");
    d.provider.toggleLens(ActionContext::Shortcut);
    d.settle();
    EXPECT_EQ(LensStoreTestAccess::currentLensId(*store), NONE);
}

TEST_F(LensStoreTest, AFailedOrWithdrawnCurrentLensEndsTheAcquisition) {
    start({{"apply_first_scheduled", false}});
    activate("a");
    ASSERT_TRUE(store->isAcquiring());
    emit catalogue->lensAcquireFailure("Failed to download lens", "a");
    d.settle();
    EXPECT_FALSE(store->isAcquiring());
    ASSERT_EQ(d.recorder->payloads(ActionType::ShowPopupMessage).size(), 1u);
    EXPECT_EQ(d.recorder->payloads(ActionType::ShowPopupMessage)[0].value<PopupMessage>().type, MessageType::Warning);

    catalogue->cached << "b";
    activate("b");
    emit catalogue->lensesInfoSuccess({"b"}, {});
    d.settle();
    EXPECT_EQ(LensStoreTestAccess::currentLensId(*store), NONE);
    EXPECT_FALSE(store->recentsLensModel()->hasLensId("b"));
}

// Whichever step fails, the current lens (the tile marked active) is the one
// that runs afterwards, and the user is told once.
TEST_F(LensStoreTest, AFailedActivationLeavesTheRunningLensCurrent) {
    struct Case {
        const char* step;
        std::function<void()> fail;  // "b" fails, "a" ran before
        QString running;
        QString banner;  // what the user is told
    };
    const auto acquireFails = [this](const QString& reason) {
        return [this, reason] { emit catalogue->lensAcquireFailure(reason, "b"); };
    };
    const auto applyFails = [this](const QString& reason) {
        return [this, reason] {
            emit catalogue->lensAcquireSuccess("b", "");
            d.settle();
            store->handleLensApplyFailure("b", reason);
        };
    };
    const QString failed = "The lens could not be loaded: ";
    const std::vector<Case> cases{
        {"unlock", acquireFails("Failed to receive lens archive link: Host unreachable"), "a",
         failed + "Failed to receive lens archive link: Host unreachable"},
        {"download", acquireFails("Failed to download lens archive: Host unreachable"), "a",
         failed + "Failed to download lens archive: Host unreachable"},
        {"signature", acquireFails("Checksum doesn't match for lens archive: b"), "a",
         failed + "Checksum doesn't match for lens archive: b"},
        {"store", acquireFails("Can't save lns archive"), "a", failed + "Can't save lns archive"},
        // The archive does not parse: the processing thread dropped the lens before it, so
        // nothing runs.
        {"parse", applyFails("Unknown resource type"), NONE, failed + "Unknown resource type"},
    };
    start({{"apply_first_scheduled", false}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        store->recentsLensModel()->clear();
        catalogue->cached = QStringList{"a"};
        activate("a");
        ASSERT_EQ(LensStoreTestAccess::appliedLensId(*store), "a");
        activate("b");
        ASSERT_EQ(LensStoreTestAccess::currentLensId(*store), "b");
        QSignalSpy changed(store.get(), &LensStore::currentLensChanged);
        d.recorder->actions.clear();
        c.fail();
        d.settle();
        EXPECT_EQ(LensStoreTestAccess::currentLensId(*store), c.running);
        EXPECT_EQ(LensStoreTestAccess::appliedLensId(*store), c.running);
        EXPECT_GE(changed.count(), 1);
        EXPECT_FALSE(store->isAcquiring());
        const auto popups = d.recorder->payloads(ActionType::ShowPopupMessage);
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_EQ(popups[0].value<PopupMessage>().text, c.banner);
        // Both choices were activations: the failed lens is the history's newest and the tray's
        // quick list offers it first.
        EXPECT_EQ(store->recentsLensModel()->getLastActivatedLensId(), "b");
        EXPECT_TRUE(store->recentsLensModel()->hasLensId("a"));
        auto* tray = qobject_cast<BaseLensModel*>(store->property("trayLensesModel").value<QObject*>());
        ASSERT_NE(tray, nullptr);
        ASSERT_GE(tray->rowCount(), 2);
        EXPECT_EQ(tray->getLensId(0), "b");
        EXPECT_EQ(tray->getLensId(1), "a");
        if (c.running == NONE) {
            EXPECT_EQ(processingLenses().last(), NONE + "|" + Constants::General::getRetouchLensPath());
        }
        // Choosing the failed lens again asks for it again.
        catalogue->calls.clear();
        activate("b");
        EXPECT_TRUE(catalogue->calls.contains("acquire:b"));
        d.provider.setActiveLens(NONE, ActionContext::Featured);
        d.settle();
    }
}

TEST_F(LensStoreTest, PagesAreAskedForOneAtATimeAndAFailedPageEndsItsRequest) {
    start({{"apply_first_scheduled", false}});
    auto* community = store->topCommunityLensModel();
    emit catalogue->communityLensesSuccess(lenses({"x", "y"}));
    d.settle();
    catalogue->calls.clear();
    community->tryFetchMore();
    community->tryFetchMore();
    EXPECT_EQ(catalogue->calls, QStringList{"community:2"});
    emit catalogue->communityLensesFailure("Failed to get lenses");
    community->tryFetchMore();
    EXPECT_EQ(catalogue->calls, (QStringList{"community:2", "community:2"}));

    EXPECT_FALSE(store->getCategoryFetching().contains("cat"));
    EXPECT_TRUE(store->canFetchMoreCategoryLenses("cat"));
    store->fetchCategoryLenses("cat");
    EXPECT_FALSE(store->canFetchMoreCategoryLenses("cat"));
    emit catalogue->categoryLensesRequestFailure("cat", "Failed");
    EXPECT_TRUE(store->canFetchMoreCategoryLenses("cat"));
}

// A catalogue that gives neither the featured nor the community list is said not to answer;
// what it did not give is asked for again (at once on request, by itself after a while) until
// it answers.
TEST_F(LensStoreTest, ACatalogueThatDoesNotAnswerIsSaidSoAndAskedAgainUntilItAnswers) {
    QSignalSpy changed(store.get(), &LensStore::catalogueNotAnsweringChanged);
    start({{"favorites", {"7"}}});
    const QString refused = "Failed to receive scheduled lenses: Connection refused";
    emit catalogue->lensesInfoFailure("Failed to receive lenses info: Connection refused", {"7"});
    emit catalogue->lensesInfoFailure("Failed to receive lenses info: Connection refused", {});
    EXPECT_FALSE(store->isCatalogueNotAnswering());  // the lists may still come
    emit catalogue->scheduledLensesFailure(refused);
    emit catalogue->categoriesRequestFailure("Failed to receive categories: Connection refused");
    emit catalogue->communityLensesFailure("Failed to receive community lenses: Connection refused");
    d.settle();
    EXPECT_TRUE(store->isCatalogueNotAnswering());
    // The catalogue's address and the last failure's reason.
    EXPECT_TRUE(store->getCatalogueFailure().startsWith(Deployment::values().lensServerOrigin + ": "))
        << store->getCatalogueFailure().toStdString();
    EXPECT_TRUE(store->getCatalogueFailure().endsWith("community lenses: Connection refused"))
        << store->getCatalogueFailure().toStdString();
    EXPECT_FALSE(store->isFetching());  // no spinner waits for it
    EXPECT_FALSE(store->isCatalogueAsking());

    // The window's "Try again" reaches the store as an action.
    catalogue->calls.clear();
    d.provider.retryCatalogue();
    d.settle();
    EXPECT_TRUE(store->isCatalogueAsking());
    EXPECT_EQ(catalogue->calls, (QStringList{"scheduled", "categories", "community:0", "info:7"}));
    d.provider.retryCatalogue();  // the requests are on their way: none goes twice
    d.settle();
    EXPECT_EQ(catalogue->calls.size(), 4);
    EXPECT_TRUE(store->isFetching());
    EXPECT_TRUE(store->isCatalogueNotAnswering());

    // Failed again: asked again after a while, without a request.
    emit catalogue->scheduledLensesFailure(refused);
    emit catalogue->communityLensesFailure("Failed to receive community lenses: Connection refused");
    EXPECT_FALSE(store->isCatalogueAsking());
    catalogue->calls.clear();
    ASSERT_TRUE(
        QuorTesting::processEventsUntil([&] { return catalogue->calls.size() >= 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(catalogue->calls, (QStringList{"scheduled", "community:0"}));

    emit catalogue->communityLensesSuccess(lenses({"x"}));
    EXPECT_FALSE(store->isCatalogueNotAnswering());
    EXPECT_TRUE(store->getCatalogueFailure().isEmpty());
    EXPECT_EQ(store->topCommunityLensModel()->getLensCount(), 1);
    const int changes = changed.count();
    // Once a list came, a failure of another is no silent catalogue.
    emit catalogue->scheduledLensesFailure(refused);
    EXPECT_FALSE(store->isCatalogueNotAnswering());
    EXPECT_EQ(changed.count(), changes);
}

// A catalogue that keeps failing is asked again after 5 s, then twice as long each time up to a
// minute; once a list answers, the next failure waits 5 s again.
TEST_F(LensStoreTest, TheWaitBeforeTheCatalogueIsAskedAgainDoublesUpToAMinuteAndStartsOverOnAnAnswer) {
    start();
    const QString refused = "Failed to receive scheduled lenses: Connection refused";
    const auto failEverything = [&] {
        emit catalogue->scheduledLensesFailure(refused);
        emit catalogue->categoriesRequestFailure("Failed to receive categories: Connection refused");
        emit catalogue->communityLensesFailure("Failed to receive community lenses: Connection refused");
        d.settle();
    };
    failEverything();
    std::vector<int> waits;
    for (int round = 0; round < 6; ++round) {
        waits.push_back(store->catalogueRetryWaitMs());
        store->catalogueRetryDue();
        EXPECT_EQ(store->catalogueRetryWaitMs(), 0) << "asked again: no wait armed until it fails";
        failEverything();
    }
    EXPECT_EQ(waits, (std::vector<int>{5000, 10000, 20000, 40000, 60000, 60000}));
    store->catalogueRetryDue();
    emit catalogue->communityLensesSuccess(lenses({"x"}));
    emit catalogue->scheduledLensesFailure(refused);
    d.settle();
    EXPECT_EQ(store->catalogueRetryWaitMs(), 5000);

    // Another list's answer while a failed list waits says nothing of that list: its waits still
    // grow, round after round.
    std::vector<int> grown;
    for (int round = 0; round < 3; ++round) {
        emit catalogue->communityLensesSuccess(lenses({"y"}));
        store->catalogueRetryDue();
        emit catalogue->scheduledLensesFailure(refused);
        d.settle();
        grown.push_back(store->catalogueRetryWaitMs());
    }
    EXPECT_EQ(grown, (std::vector<int>{10000, 20000, 40000}));
    // Once nothing waits, an answer starts the schedule over.
    store->catalogueRetryDue();
    emit catalogue->categoriesRequestSuccess({});
    emit catalogue->scheduledLensesFailure(refused);
    d.settle();
    EXPECT_EQ(store->catalogueRetryWaitMs(), 5000);
}

// A catalogue that stops after its lists came: a lens asked of it then finds nobody answering,
// and the window says the catalogue does not answer and asks every list again until one comes.
TEST_F(LensStoreTest, ACatalogueThatStopsAfterItsListsIsSaidNotToAnswerWhenALensCannotBeHad) {
    start({{"apply_first_scheduled", false}});
    emit catalogue->scheduledLensesSuccess(lenses({"a"}));
    emit catalogue->communityLensesSuccess(lenses({"b"}));
    d.settle();
    ASSERT_FALSE(store->isCatalogueNotAnswering());
    const QString refused = "Failed to receive lens archive link: Connection refused";
    emit catalogue->catalogueUnreachable(refused);
    d.settle();
    EXPECT_TRUE(store->isCatalogueNotAnswering());
    EXPECT_TRUE(store->getCatalogueFailure().endsWith(refused)) << store->getCatalogueFailure().toStdString();
    EXPECT_EQ(store->catalogueRetryWaitMs(), 5000);
    catalogue->calls.clear();
    store->retryCatalogue();
    EXPECT_TRUE(catalogue->calls.contains("categories")) << catalogue->calls.join(",").toStdString();
    EXPECT_TRUE(catalogue->calls.contains("community:1")) << catalogue->calls.join(",").toStdString();
    EXPECT_TRUE(store->isCatalogueAsking());
    // Still silent: the lists kept, the asking ends and "Try again" is offered again.
    emit catalogue->categoriesRequestFailure("Failed to receive categories: Connection refused");
    emit catalogue->communityLensesFailure("Failed to receive community lenses: Connection refused");
    EXPECT_TRUE(store->isCatalogueNotAnswering());
    EXPECT_FALSE(store->isCatalogueAsking());
    EXPECT_EQ(store->topCommunityLensModel()->getLensCount(), 1);
    // Started again: its categories alone say it answers (the next community page may be empty).
    catalogue->calls.clear();
    store->retryCatalogue();
    EXPECT_EQ(catalogue->calls, (QStringList{"categories", "community:1"}));
    emit catalogue->categoriesRequestSuccess({});
    d.settle();
    EXPECT_FALSE(store->isCatalogueNotAnswering());
    EXPECT_FALSE(store->isCatalogueAsking());
}

TEST_F(LensStoreTest, SearchTrimsIgnoresEmptyTextAndAFailureEmptiesTheResults) {
    start({{"apply_first_scheduled", false}});
    catalogue->calls.clear();
    for (const char* text : {"", "   ", " cats "})
        d.provider.setSearchFilter(text);
    d.settle();
    EXPECT_EQ(catalogue->calls, (QStringList{"search:", "search:cats"}));
    emit catalogue->lensSearchSuccess("cats", lenses({"c1", "c2"}));
    EXPECT_EQ(store->searchLensModel()->getLensCount(), 2);
    emit catalogue->lensSearchFailure("Failed to search");
    EXPECT_EQ(store->searchLensModel()->getLensCount(), 0);
}

// Only a first start activates a lens (the first featured one); a later start begins without
// one, even where an older settings file names the lens that ran at its quit.
TEST_F(LensStoreTest, ALaterStartActivatesNoLens) {
    for (const nlohmann::json& section : {nlohmann::json{{"apply_first_scheduled", false}},
                                          nlohmann::json{{"apply_first_scheduled", false}, {"current", "a"}}}) {
        SCOPED_TRACE(section.dump());
        Dispatching dispatching;
        auto* scripted = new ScriptedCatalogue;
        scripted->cached << "a";
        auto restarted =
            LensStoreTestAccess::make(dispatching.provider, std::make_shared<LensInfoStorage>(), nullptr, scripted);
        LensStoreTestAccess::lensCache(*restarted)->setCacheLocation(QString::fromStdString(temp.path()));
        restarted->loadConfig(section);
        dispatching.start({restarted});
        dispatching.settle();
        emit scripted->scheduledLensesSuccess(lenses({"a", "b"}));
        dispatching.settle();
        EXPECT_EQ(LensStoreTestAccess::currentLensId(*restarted), NONE);
        EXPECT_FALSE(scripted->calls.contains("acquire:a"));
    }
}

// The first featured lens is stored with its list before it is activated: the lens the
// activation announces (the analytics' and the banner's) is its record.
TEST_F(LensStoreTest, AFirstStartsLensIsAnnouncedWithItsRecord) {
    catalogue->cached << "a";
    start();
    const LensInfo alpha(QString(), nlohmann::json{{"unlockable_id", "a"}, {"lens_name", "Alpha"}});
    emit catalogue->scheduledLensesSuccess({alpha});
    d.settle();
    ASSERT_EQ(LensStoreTestAccess::currentLensId(*store), "a");
    EXPECT_EQ(store->getCurrentLens().getTitle(), "Alpha");
    const auto announced = d.recorder->payloads(ActionType::ActiveLensChanged);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced.front().value<LensInfo>().getLensId(), "a");
    EXPECT_EQ(announced.front().value<LensInfo>().getTitle(), "Alpha");
    d.provider.toggleLens(ActionContext::SystemTray);
    d.settle();
    EXPECT_EQ(store->getCurrentLens().getLensId(), NONE);
}

TEST_F(LensStoreTest, SettingsSectionRoundTripsAndAWrongTypeThrows) {
    start({{"favorites", {"f1", "f2"}}, {"retouch", false}, {"apply_first_scheduled", false}});
    EXPECT_TRUE(store->isLensFavorite("f2"));
    const nlohmann::json saved = store->getConfig();
    EXPECT_EQ(saved.size(), 5u);
    EXPECT_EQ(saved["favorites"], nlohmann::json({"f1", "f2"}));
    EXPECT_TRUE(saved["recents"].is_null());
    EXPECT_FALSE(saved["retouch"].get<bool>());
    EXPECT_TRUE(saved["cache"].is_object());

    auto other =
        LensStoreTestAccess::make(d.provider, std::make_shared<LensInfoStorage>(), nullptr, new ScriptedCatalogue);
    EXPECT_THROW(other->loadConfig({{"favorites", "f1"}}), nlohmann::json::type_error);
    EXPECT_EQ(other->favoriteLensesModel()->getLensCount(), 0);
    EXPECT_THROW(other->loadConfig(nlohmann::json::array()), nlohmann::json::type_error);
}

}  // namespace
