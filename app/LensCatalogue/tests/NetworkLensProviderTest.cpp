/*
 * Drives NetworkLensProvider against a local HTTP server and checks which requests it sends and
 * which signals it emits for good, broken and refused answers. A test puts an answer into `pages`,
 * calls a request method and runs the event loop until a signal arrives. The fixture turns the
 * list, search, category and information signals into short texts in `events`, so a test can
 * compare outcome, order and content as plain strings. Tests that need the full records or the
 * acquisition signals connect slots of their own.
 */
#include <QUrlQuery>
#include <set>
#include <nlohmann/json.hpp>

#include "app/LensCatalogue/NetworkLensProvider.h"
#include "app/Lenses/CatalogueJson.h"
#include "app/Network/Deployment.h"
#include "app/LensCatalogue/LensListReader.h"
#include "app/LensCatalogue/tests/CatalogueFixture.h"

namespace {

using nlohmann::json;
using QuorTesting::HttpRequest;
using QuorTesting::HttpResponse;
using QuorTesting::processEventsUntil;
using VCam::LensInfo;
using VCam::NetworkLensProvider;
using namespace VCamTest;

// Keeps the order of the list, so the joined texts also show whether the provider reordered the
// lenses.
QStringList idsOf(const std::vector<LensInfo>& lenses) {
    QStringList ids;
    for (const LensInfo& lens : lenses)
        ids << lens.getLensId();
    return ids;
}

class NetworkLensProviderTest : public CatalogueFixture {
protected:
    // The base SetUp runs first, because the provider is built from the fixture's manager and
    // cache.
    void SetUp() override {
        CatalogueFixture::SetUp();
        providerOwner = std::make_unique<NetworkLensProvider>(manager, cache);
        // Each slot below holds its own copy of this lambda, and the copies all append to the one
        // `events` list, which therefore shows the order across different signals.
        auto record = [this](const QString& what) { events << what; };
        QObject::connect(&provider(), &NetworkLensProvider::scheduledLensesSuccess,
                         [=](const std::vector<LensInfo>& l) { record("scheduled " + idsOf(l).join(',')); });
        QObject::connect(&provider(), &NetworkLensProvider::scheduledLensesFailure,
                         [=](const QString& r) { record("scheduled failed: " + r); });
        QObject::connect(&provider(), &NetworkLensProvider::communityLensesSuccess,
                         [=](const std::vector<LensInfo>& l) { record("top " + idsOf(l).join(',')); });
        QObject::connect(&provider(), &NetworkLensProvider::communityLensesFailure,
                         [=](const QString& r) { record("top failed: " + r); });
        QObject::connect(&provider(), &NetworkLensProvider::lensSearchSuccess,
                         [=](const QString& f, const std::vector<LensInfo>& l) {
                             record("search " + f + ": " + idsOf(l).join(','));
                         });
        QObject::connect(&provider(), &NetworkLensProvider::lensSearchFailure,
                         [=](const QString& r) { record("search failed: " + r); });
        // Recorded as "id/author", for example "c1/Ann", to show that the nested author name was
        // read.
        QObject::connect(&provider(), &NetworkLensProvider::categoriesRequestSuccess,
                         [=](const std::vector<VCam::CategoryInfo>& c) {
                             QStringList ids;
                             for (const auto& category : c)
                                 ids << category.getCategoryId() + "/" + category.getAuthorName();
                             record("categories " + ids.join(','));
                         });
        QObject::connect(&provider(), &NetworkLensProvider::categoriesRequestFailure,
                         [=](const QString& r) { record("categories failed: " + r); });
        QObject::connect(&provider(), &NetworkLensProvider::categoryLensesRequestSuccess,
                         [=](const QString& c, const std::vector<LensInfo>& l) {
                             record("category " + c + ": " + idsOf(l).join(','));
                         });
        // The invalid ids come as a set, so they appear sorted as text and without duplicates:
        // "123" stands before "5".
        QObject::connect(&provider(), &NetworkLensProvider::lensesInfoSuccess,
                         [=](const std::set<QString>& invalid, const std::vector<LensInfo>& l) {
                             record("info invalid " + QStringList(invalid.begin(), invalid.end()).join(',') + " got " +
                                    idsOf(l).join(','));
                         });
        // The ids come as a vector here, so the text shows them in the order they were requested.
        QObject::connect(&provider(), &NetworkLensProvider::lensesInfoFailure,
                         [=](const QString& r, const std::vector<QString>& ids) {
                             record("info failed: " + r + " for " + QStringList(ids.begin(), ids.end()).join(','));
                         });
    }
    // The count is a total since the start of the test, as `events` is not cleared between
    // requests. It compares with >= because several signals may arrive in one turn of the event
    // loop.
    bool waitFor(int count) {
        return processEventsUntil([&] { return events.size() >= count; });
    }
    // Call it only after a request has reached the server, since back() on an empty list is
    // undefined.
    const HttpRequest& lastRequest() const { return server.requests().back(); }

    // Held by pointer because the provider can only be built in SetUp, after the base fixture is
    // ready.
    std::unique_ptr<NetworkLensProvider> providerOwner;
    NetworkLensProvider& provider() { return *providerOwner; }
    QStringList events;
};

// The second lens has no name and is still accepted. The third has no id, which is an error, so
// reading stops with two lenses collected.
const QByteArray THREE_LENSES_THIRD_BROKEN =
    R"({"lenses": [{"unlockable_id": "1", "lens_name": "One"}, {"unlockable_id": "2"}, {"lens_name": "no id"}]})";

TEST_F(NetworkLensProviderTest, ListAnswersAndTheirFailures) {
    pages["/vc/v1/explorer/scheduled"] = HttpResponse::json(THREE_LENSES_THIRD_BROKEN);
    pages["/vc/v1/explorer/top"] = HttpResponse::json(THREE_LENSES_THIRD_BROKEN);
    provider().requestScheduledLenses();
    // One scheduled request gives two signals: first the failure, then a success carrying the
    // lenses read before the error.
    ASSERT_TRUE(waitFor(2));
    EXPECT_TRUE(
        events[0].startsWith("scheduled failed: Failed to receive scheduled lenses: Unexpected LensInfo format: "))
        << events[0].toStdString();
    EXPECT_EQ(events[1], "scheduled 1,2") << "what was read before the error stays";

    provider().requestCommunityLenses(64);
    ASSERT_TRUE(waitFor(3));
    // Gives a second signal time to arrive: unlike the scheduled list, the community list reports
    // only the failure and drops the lenses already read.
    QuorTesting::drainEvents();
    EXPECT_EQ(events.size(), 3);
    EXPECT_TRUE(events[2].startsWith("top failed: Failed to receive community lenses: Unexpected LensInfo format: "));
    const QUrlQuery query(QString::fromUtf8(lastRequest().query()));
    // The argument is passed on as the offset. The page size of 32 and the country are added by
    // the provider.
    EXPECT_EQ(query.queryItemValue("offset"), "64");
    EXPECT_EQ(query.queryItemValue("limit"), "32");
    EXPECT_EQ(query.queryItemValue("country"), "US");

    struct Case {
        QByteArray body;
        int status;
        QString event;  // a success's whole text, a failure's beginning
    };
    // Covers three kinds of outcome. An empty or absent list is a success without lenses, a lens
    // whose id is unusable as a folder name is skipped while its neighbour "5" is kept, and a
    // value of the wrong type fails the whole list. The same "{}" succeeds with status 200 and
    // fails with 500.
    const std::vector<Case> cases{
        {R"({"lenses": []})", 200, "top "},
        {"{}", 200, "top "},
        {R"({"lenses": [{"unlockable_id": "../../x"}, {"unlockable_id": "5"}]})", 200, "top 5"},
        {"not json", 200, "top failed: Failed to receive community lenses: "},
        {R"({"lenses": [{"unlockable_id": "1", "image_sequence": null}]})", 200,
         "top failed: Failed to receive community lenses: Unexpected LensInfo format: "
         "[json.exception.type_error.306] cannot use value() with null"},
        // The JSON reader's own words: a "lenses" that is no list is its one element.
        {R"({"lenses": 5})", 200,
         "top failed: Failed to receive community lenses: Unexpected LensInfo format: "
         "[json.exception.type_error.306] cannot use value() with number"},
        {R"({"lenses": ["a"]})", 200,
         "top failed: Failed to receive community lenses: Unexpected LensInfo format: "
         "[json.exception.type_error.306] cannot use value() with string"},
        {R"({"lenses": [{"unlockable_id": 7}]})", 200,
         "top failed: Failed to receive community lenses: Unexpected LensInfo format: "
         "[json.exception.type_error.302] type must be string, but is number"},
        {"{}", 500, "top failed: Failed to receive community lenses: "},
    };
    for (const Case& c : cases) {
        pages["/vc/v1/explorer/top"] = HttpResponse::json(c.body, c.status);
        // Taken before the request, so the wait below is for this case's signal and not for one
        // left from an earlier case.
        const int before = events.size();
        provider().requestCommunityLenses(0);
        ASSERT_TRUE(waitFor(before + 1));
        // Failures are compared by their beginning, since the JSON library's message goes on after
        // it. Successes must match in full, or "top 5" would also accept "top 5,6".
        if (c.event.startsWith("top failed"))
            EXPECT_TRUE(events.last().startsWith(c.event))
                << c.body.toStdString() << " -> " << events.last().toStdString();
        else
            EXPECT_EQ(events.last().toStdString(), c.event.toStdString()) << c.body.toStdString();
    }
    // Records carry their cache folder.
    pages["/vc/v1/explorer/category/lenses"] = HttpResponse::json(R"({"lenses": [{"unlockable_id": "9"}]})");
    std::vector<LensInfo> got;
    // Connected after the fixture's slot for the same signal. Qt calls slots in the order of
    // connection, so once `got` is filled the text in `events` is there too.
    QObject::connect(&provider(), &NetworkLensProvider::categoryLensesRequestSuccess,
                     [&](const QString&, const std::vector<LensInfo>& l) { got = l; });
    // The name contains the separators of a query string. Sent unescaped, it would arrive as
    // category "x" and a second parameter "y" with the value "z".
    provider().requestCategoryLenses("x&y=z", 32);
    ASSERT_TRUE(processEventsUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got[0].getPath(), cache->getLensPath("9"));
    EXPECT_EQ(events.last(), "category x&y=z: 9");
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(lastRequest().query())).queryItemValue("category", QUrl::FullyDecoded),
              "x&y=z");
}

// A list far longer than the interface shows, and names far longer than a tile holds, cost no
// more than the bound: the first lenses are taken, the names cut with an ellipsis.
TEST_F(NetworkLensProviderTest, LongListsAreTakenWholeAndLongNamesCut) {
    nlohmann::json lenses = nlohmann::json::array();
    const std::string longName(300000, 'n');
    constexpr std::size_t COUNT = 600;
    // Ids run from "0" to "599", and only the first three lenses get the long name.
    for (std::size_t i = 0; i < COUNT; ++i)
        lenses.push_back({{"unlockable_id", std::to_string(i)},
                          {"lens_name", i < 3 ? longName : std::string("short")},
                          {"user_display_name", "Ann"}});
    pages["/vc/v1/explorer/top"] =
        HttpResponse::json(QByteArray::fromStdString(nlohmann::json{{"lenses", lenses}}.dump()));
    std::vector<LensInfo> got;
    QObject::connect(&provider(), &NetworkLensProvider::communityLensesSuccess,
                     [&](const std::vector<LensInfo>& l) { got = l; });
    provider().requestCommunityLenses(0);
    ASSERT_TRUE(processEventsUntil([&] { return !got.empty(); }));
    // The whole list arrives, although one page of the community request asks for 32 lenses.
    ASSERT_EQ(got.size(), COUNT);
    EXPECT_EQ(got.back().getLensId(), QString::number(COUNT - 1));
    // The limit includes the ellipsis, so at most MAX_DISPLAY_TEXT - 1 characters of the name
    // itself remain.
    EXPECT_EQ(got[0].getTitle().size(), VCam::CatalogueJson::MAX_DISPLAY_TEXT);
    EXPECT_TRUE(got[0].getTitle().endsWith(QChar(0x2026)));
    EXPECT_EQ(got[0].getAuthor(), "Ann");

    // Fresh information on lenses the user holds keeps every record: one left out would count
    // as invalid and be taken down.
    pages["/vc/v1/explorer/lenses"] = pages["/vc/v1/explorer/top"];
    std::vector<LensId> held;
    for (std::size_t i = 0; i < COUNT; ++i)
        held.push_back(QString::number(i));
    // The one id that the answer does not contain, so it must be the only one reported as invalid.
    held.push_back("999999");
    std::set<LensId> invalid;
    std::vector<LensInfo> fresh;
    QObject::connect(&provider(), &NetworkLensProvider::lensesInfoSuccess,
                     [&](const std::set<LensId>& i, const std::vector<LensInfo>& l) {
                         invalid = i;
                         fresh = l;
                     });
    provider().requestLensesInfo(held);
    // Waiting on `fresh` covers both results, because the slot sets `invalid` just before it.
    ASSERT_TRUE(processEventsUntil([&] { return !fresh.empty(); }));
    EXPECT_EQ(fresh.size(), COUNT);
    EXPECT_EQ(invalid, std::set<LensId>({"999999"}));
}

TEST_F(NetworkLensProviderTest, Categories) {
    // The complete category gives its id and author. In the third body the author is absent, and
    // reading a name from the resulting null fails the whole request.
    const std::vector<std::pair<QByteArray, QString>> cases{
        {R"({"items": [{"id": "c1", "thumbnails": {}, "labels": {"secondary": "s"}, "author": {"name": "Ann"}}]})",
         "categories c1/Ann"},
        {"not json", "categories "},
        {R"({"items": [{"id": "c1", "thumbnails": {}, "labels": {}}]})",
         "categories failed: Failed to receive categories: Can't parse responce: [json.exception.type_error.306] "
         "cannot use value() with null"},
        // An "items" that is no list is its one element, which is no category.
        {R"({"items": 5})",
         "categories failed: Failed to receive categories: Can't parse responce: [json.exception.type_error.306] "
         "cannot use value() with number"},
    };
    // Texts are compared by their beginning, because the JSON library may add to its message.
    for (const auto& [body, event] : cases) {
        pages["/vc/v1/explorer/categories"] = HttpResponse::json(body);
        const int before = events.size();
        provider().requestCategories();
        ASSERT_TRUE(waitFor(before + 1));
        EXPECT_TRUE(events.last().startsWith(event)) << events.last().toStdString();
    }
}

TEST_F(NetworkLensProviderTest, LensInformation) {
    pages["/vc/v1/explorer/lenses"] =
        HttpResponse::json(R"({"lenses": [{"unlockable_id": "123"}, {"unlockable_id": "777"}]})");
    // Holds an id that is no number and a duplicate, to show how each is sent and reported.
    provider().requestLensesInfo({"123", "abc", "123"});
    ASSERT_TRUE(waitFor(1));
    // Invalid means requested but not answered, which leaves "abc". The lens 777 was not asked for
    // and is passed on all the same.
    EXPECT_EQ(events[0], "info invalid abc got 123,777");
    // The ids travel as numbers, one for each requested id in the same order: "abc" becomes 0 and
    // the second 123 is not merged with the first.
    EXPECT_EQ(json::parse(lastRequest().body.toStdString()), json({{"lenses", {123, 0, 123}}}));

    // A 403 counts as an answer that none of the lenses may be used. All requested ids are
    // reported invalid through the success signal, and the 123 in the body is ignored.
    pages["/vc/v1/explorer/lenses"] = HttpResponse::json(R"({"lenses": [{"unlockable_id": "123"}]})", 403);
    provider().requestLensesInfo({"123", "5"});
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(events[1], "info invalid 123,5 got ");

    // A server error says nothing about the lenses, so it takes the failure signal and no id is
    // declared invalid.
    pages["/vc/v1/explorer/lenses"] = HttpResponse::json("{}", 500);
    provider().requestLensesInfo({"5", "4"});
    ASSERT_TRUE(waitFor(3));
    EXPECT_TRUE(events[2].startsWith("info failed: Failed to receive lenses info: ")) << events[2].toStdString();
    EXPECT_TRUE(events[2].endsWith(" for 5,4"));
}

TEST_F(NetworkLensProviderTest, SearchRoutesDeepLinksAndCancelsTheEarlierSearch) {
    // The server accepts this request and leaves it unanswered, which keeps the first search
    // running until the second one starts.
    pages["/vc/v1/explorer/search"] = HttpResponse{.mode = HttpResponse::Mode::Hold};
    pages["/vc/v1/explorer/deeplink_search"] = HttpResponse::json(R"({"lenses": [{"unlockable_id": "8"}]})");
    provider().requestLensSearch("cats");
    // Without this wait the second search could start before the first had reached the server, and
    // there would be no held connection to see closed.
    ASSERT_TRUE(processEventsUntil([&] { return requestsTo("/explorer/search") == 1; }));
    // Built from the configured site, so the test follows the deployment values and not a fixed
    // host name.
    const QString link = VCam::Deployment::values().deepLinkSite + "/unlock/?type=QUORCODE&uuid=abc";
    provider().requestLensSearch(link);
    ASSERT_TRUE(waitFor(1));
    EXPECT_TRUE(processEventsUntil([&] { return server.heldConnections() == 0; }))
        << "the first search should have been aborted";
    QuorTesting::drainEvents();
    // One entry in total: the cancelled search reports neither success nor failure.
    EXPECT_EQ(events, QStringList({"search " + link + ": 8"}));
    EXPECT_EQ(json::parse(lastRequest().body.toStdString()), json({{"deeplink", link.toStdString()}}));

    // Replaces the held answer, since the next search goes to this page and has to complete.
    pages["/vc/v1/explorer/search"] = HttpResponse::json(R"({"lenses": []})");
    // In capitals the same link is no longer taken for a deep link. It goes to the ordinary search
    // as query text, with its capitals unchanged.
    provider().requestLensSearch(link.toUpper());
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(lastRequest().path(), "/vc/v1/explorer/search");
    EXPECT_EQ(json::parse(lastRequest().body.toStdString()), json({{"query", link.toUpper().toStdString()}}));
}

TEST_F(NetworkLensProviderTest, AcquisitionSignalsPassThrough) {
    // The hint is set on the served lens and must come back in the success signal.
    serveLns("55", packLens({{"scene.scn", "s"}}), "hint55");
    QStringList seen;
    QObject::connect(&provider(), &NetworkLensProvider::lensAcquireSuccess,
                     [&](const QString& id, const QString& hint) { seen << id + " " + hint; });
    QObject::connect(&provider(), &NetworkLensProvider::lensDownloadSucceed, [&](const QString& id) { seen << id; });
    provider().requestLensAcquire("55");
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 2; }));
    // Also fixes the order: the acquisition with its hint is announced before the download.
    EXPECT_EQ(seen, QStringList({"55 hint55", "55"}));
}

}  // namespace
