// The demonstration catalogue as the application's catalogue client reads it.
#include <gtest/gtest.h>

#include <QImage>
#include <nlohmann/json.hpp>

#include "app/LensCatalogue/LensCache.h"
#include "app/LensCatalogue/NetworkLensProvider.h"
#include "app/Network/testing/NetworkFixture.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/generator/QuorcodeSVGGenerator.h"
#include "quorscan/generator/raster/DotSampler.h"
#include "testing/base/TempFolder.h"
#include "tools/lens-fetch/DemoCatalogue.h"
#include "tools/lens-fetch/LensCodes.h"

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

// The picture as the code reader sees it: straight RGBA rows.
quorscan::raster::RgbaImage rgbaOf(const QImage& picture) {
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    quorscan::raster::RgbaImage image;
    image.width = rgba.width();
    image.height = rgba.height();
    for (int y = 0; y < rgba.height(); ++y)
        image.pixels.insert(image.pixels.end(), rgba.constScanLine(y), rgba.constScanLine(y) + 4 * rgba.width());
    return image;
}

// Each lens names its code picture ("Show Quorcode overlay" puts it over the stream): a PNG the
// overlay takes (at most 2048 a side) that reads back as that lens's own code.
TEST_F(DemoCatalogueTest, EachLensNamesItsCodePictureWhichReadsBackAsThatLensCode) {
    std::vector<LensInfo> lenses;
    QObject::connect(provider.get(), &VCam::LensProvider::scheduledLensesSuccess,
                     [&](const std::vector<LensInfo>& got) { lenses = got; });
    provider->requestScheduledLenses();
    ASSERT_TRUE(processEventsUntil([&] { return !lenses.empty(); }));
    // Compared as hexadecimal text.
    const auto hex = [](const std::vector<std::uint8_t>& bytes) {
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())).toHex();
    };
    std::set<QByteArray> codes;
    for (const LensInfo& lens : lenses) {
        const std::string id = lens.getLensId().toStdString();
        ASSERT_TRUE(lens.getQuorcodeUrl().startsWith(catalogue.origin() + "/codes/")) << id;
        std::optional<VCam::NetworkResponse> answer;
        manager->doRequest(VCam::NetworkRequest(VCam::NetworkRequest::Get, VCam::NetworkErrorHandling::ReportErrors,
                                                QUrl(lens.getQuorcodeUrl())),
                           [&](const VCam::NetworkResponse& response) { answer = response; });
        ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); })) << id;
        ASSERT_FALSE(answer->hasError()) << id << ": " << answer->getError().toStdString();
        QImage picture;
        ASSERT_TRUE(picture.loadFromData(answer->getData(), "PNG")) << id;
        EXPECT_EQ(picture.size(), QSize(LensFetch::LENS_CODE_SIDE, LensFetch::LENS_CODE_SIDE)) << id;
        const quorscan::generator::QuorcodeSVGGenerator geometry(LensFetch::LENS_CODE_SIDE, LensFetch::LENS_CODE_TYPE);
        int version = -1;
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(
            quorscan::Quorcode18x18().decode(quorscan::raster::sampleDots(rgbaOf(picture), geometry), version, bytes))
            << id;
        EXPECT_EQ(version, LensFetch::LENS_CODE_VERSION) << id;
        EXPECT_EQ(hex(bytes), hex(LensFetch::lensCodeBytes(lens.getLensId()))) << id;
        codes.insert(hex(bytes));
    }
    EXPECT_EQ(codes.size(), lenses.size()) << "each lens a code of its own";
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
