// The demonstration catalogue as the application's catalogue client reads it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/LensCatalogue/LensCache.h"
#include "app/LensCatalogue/NetworkLensProvider.h"
#include "app/Network/testing/NetworkFixture.h"
#include "testing/base/TempFolder.h"
#include "tools/lens-fetch/DemoCatalogue.h"

namespace {

using QuorTesting::processEventsUntil;
using VCam::LensInfo;

QString titlesOf(const std::vector<LensInfo>& lenses) {
    QStringList titles;
    for (const LensInfo& lens : lenses)
        titles << lens.getTitle();
    return titles.join(',');
}

class DemoCatalogueTest : public VCamTest::NetworkFixture {
protected:
    void configure() override {
        ASSERT_TRUE(catalogue.start());
        deployment.lensServerOrigin = catalogue.origin();
        deployment.analyticsOrigin = catalogue.origin();
        deployment.extraCaPem = catalogue.authorityPem();
        deployment.lensSigningKey = catalogue.signingKey();
    }
    void SetUp() override {
        NetworkFixture::SetUp();
        cache->setCacheSizeLimit(100);
        cache->setCacheLocation(QString::fromStdString(temp.path()) + "/cache");
        provider = std::make_unique<VCam::NetworkLensProvider>(manager, cache);
        startManager();
    }
    void TearDown() override {
        provider.reset();
        NetworkFixture::TearDown();
    }

    // The titles found for `text`, or the failure.
    QString search(const QString& text) {
        std::optional<QString> found;
        QObject::connect(provider.get(), &VCam::LensProvider::lensSearchSuccess, provider.get(),
                         [&](const QString&, const std::vector<LensInfo>& lenses) { found = titlesOf(lenses); });
        QObject::connect(provider.get(), &VCam::LensProvider::lensSearchFailure, provider.get(),
                         [&](const QString& reason) { found = "failed: " + reason; });
        provider->requestLensSearch(text);
        EXPECT_TRUE(processEventsUntil([&] { return found.has_value(); })) << text.toStdString();
        provider->disconnect(provider.get());
        return found.value_or("no answer");
    }

    QuorTesting::TempFolder temp;
    LensFetch::DemoCatalogue catalogue{QString::fromStdString(temp.path()) + "/catalogue"};
    std::shared_ptr<VCam::LensCache> cache = std::make_shared<VCam::LensCache>();
    std::unique_ptr<VCam::NetworkLensProvider> provider;
};

TEST_F(DemoCatalogueTest, SearchFindsALensByItsNameItsCategoryOrPartOfThem) {
    const struct {
        QString text, found;
    } cases[] = {
        {"Green screen", "Green screen"},
        {"screen", "Green screen"},
        {"  mArKeR ", "Marker"},
        {"e", "Marker,Green screen,Camera pass-through"},
        {"1003", "Camera pass-through"},
        {"no such lens", ""},
        {"colours", "Green screen,Camera pass-through"},
        {"SHAPES", "Marker"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search(c.text).toStdString(), c.found.toStdString()) << c.text.toStdString();
}

TEST_F(DemoCatalogueTest, CategoriesAndTheirLensListsAnswer) {
    std::vector<VCam::CategoryInfo> categories;
    QObject::connect(provider.get(), &VCam::LensProvider::categoriesRequestSuccess,
                     [&](const std::vector<VCam::CategoryInfo>& got) { categories = got; });
    provider->requestCategories();
    ASSERT_TRUE(processEventsUntil([&] { return !categories.empty(); }));
    std::map<QString, QString> lists;
    QObject::connect(provider.get(), &VCam::LensProvider::categoryLensesRequestSuccess,
                     [&](const QString& id, const std::vector<LensInfo>& lenses) { lists[id] = titlesOf(lenses); });
    QStringList described;
    for (const VCam::CategoryInfo& category : categories) {
        described << category.getTitle() + " " + QString::number(category.getLensCount());
        provider->requestCategoryLenses(category.getCategoryId(), 0);
    }
    EXPECT_EQ(described.join(','), "Shapes 1,Colours 2");
    ASSERT_TRUE(processEventsUntil([&] { return lists.size() == categories.size(); }));
    EXPECT_EQ(lists["shapes"], "Marker");
    EXPECT_EQ(lists["colours"], "Green screen,Camera pass-through");

    // The community list pages; fresh information names only the lenses asked for.
    std::vector<QString> pages;
    QObject::connect(provider.get(), &VCam::LensProvider::communityLensesSuccess,
                     [&](const std::vector<LensInfo>& lenses) { pages.push_back(titlesOf(lenses)); });
    // One after the other: answers on two connections may come in either order.
    provider->requestCommunityLenses(0);
    ASSERT_TRUE(processEventsUntil([&] { return pages.size() == 1; }));
    provider->requestCommunityLenses(3);
    ASSERT_TRUE(processEventsUntil([&] { return pages.size() == 2; }));
    EXPECT_EQ(pages[0], "Marker,Green screen,Camera pass-through");
    EXPECT_EQ(pages[1], "");
    std::optional<std::set<QString>> withdrawn;
    QString fresh;
    QObject::connect(provider.get(), &VCam::LensProvider::lensesInfoSuccess,
                     [&](const std::set<QString>& invalid, const std::vector<LensInfo>& lenses) {
                         withdrawn = invalid;
                         fresh = titlesOf(lenses);
                     });
    provider->requestLensesInfo({"1002", "4004"});
    ASSERT_TRUE(processEventsUntil([&] { return withdrawn.has_value(); }));
    EXPECT_EQ(fresh, "Green screen");
    EXPECT_EQ(*withdrawn, std::set<QString>{"4004"});
}

TEST_F(DemoCatalogueTest, APathItDoesNotServeGets404) {
    for (const QString path : {"/explorer/nothing", "/explorer/unlock?uid=4004", "/explorer"}) {
        std::optional<int> code;
        manager->doRequest(manager->getQuorRequestBuilder()->buildGet(path, nlohmann::json(), nullptr,
                                                                      VCam::NetworkErrorHandling::ReportErrors),
                           [&](const VCam::NetworkResponse& response) { code = response.getCode(); });
        ASSERT_TRUE(processEventsUntil([&] { return code.has_value(); })) << path.toStdString();
        EXPECT_EQ(*code, 404) << path.toStdString();
    }
}

}  // namespace
