// The lens store over the real catalogue client and a local catalogue that keeps failing one
// list (or every list) in one way: the waits before it is asked again double up to a minute,
// whatever the failure, and start over once the list answers.
#include <gtest/gtest.h>

#include <QByteArray>
#include <atomic>
#include <nlohmann/json.hpp>
#include <ostream>

#include "app/LensCatalogue/LensCache.h"
#include "app/LensCatalogue/NetworkLensProvider.h"
#include "app/LensModels/CategoriesModel.h"
#include "app/LensModels/LensListModels.h"
#include "app/Lenses/LensInfoStorage.h"
#include "app/Network/testing/NetworkFixture.h"
#include "app/Stores/LensStore.h"
#include "app/Stores/tests/StoreFixture.h"
#include "app/Stores/tests/StoreTestAccess.h"
#include "testing/base/TempFolder.h"

namespace {

using QuorTesting::HttpRequest;
using QuorTesting::HttpResponse;
using QuorTesting::processEventsUntil;

const QByteArray SCHEDULED = "/vc/v1/explorer/scheduled";
const QByteArray TOP = "/vc/v1/explorer/top";
const QByteArray CATEGORIES = "/vc/v1/explorer/categories";
constexpr int DEADLINE_MS = 300;

enum class Failure { Refused, ServerError, Unreadable, TimedOut };

struct Case {
    const char* name;
    QByteArray path;  // the list that fails; empty: the catalogue refuses every connection
    Failure failure;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class CatalogueRetrySchedule : public VCamTest::NetworkFixture, public ::testing::WithParamInterface<Case> {
protected:
    // A list that does not answer ends at a short deadline instead of the catalogue's two
    // minutes. A request meets the deadline set when it is made, and the lists that answer
    // must not meet a short one on a busy machine: it holds only while the one list is asked
    // again and again, and before that the list closes its connection unanswered.
    void setAnswerDeadline(int ms) {
        VCam::Deployment::Values values = VCam::Deployment::values();
        values.answerDeadlineMs = ms;
        VCam::Deployment::setValues(values);
    }

    void SetUp() override {
        NetworkFixture::SetUp();
        server.setHandler([this](const HttpRequest& request) { return answer(request); });
        cache->setCacheLocation(QString::fromStdString(temp.path()) + "/cache");
        startManager();
        if (GetParam().path.isEmpty())
            server.close();
        store = VCam::LensStoreTestAccess::make(d.provider, std::make_shared<VCam::LensInfoStorage>(), manager,
                                                new VCam::NetworkLensProvider(manager, cache));
        VCam::LensStoreTestAccess::lensCache(*store)->setCacheLocation(QString::fromStdString(temp.path()) + "/store");
        store->loadConfig({{"apply_first_scheduled", false}});
        d.start({store});
    }
    void TearDown() override {
        store.reset();
        NetworkFixture::TearDown();
    }

    // Runs on the server's threads.
    HttpResponse answer(const HttpRequest& request) const {
        const QByteArray path = request.path();
        if (path == GetParam().path && failing) {
            switch (GetParam().failure) {
                case Failure::ServerError: return HttpResponse::json(R"({"error": "busy"})", 500);
                case Failure::Unreadable: return HttpResponse::json("<html>Service unavailable</html>");
                case Failure::TimedOut:
                    return HttpResponse{.mode = holding ? HttpResponse::Mode::Hold : HttpResponse::Mode::Close};
                case Failure::Refused: break;
            }
        }
        if (path == SCHEDULED)
            return HttpResponse::json(R"({"lenses": [{"unlockable_id": "1", "lens_name": "One"}]})");
        if (path == TOP)
            return HttpResponse::json(R"({"lenses": [{"unlockable_id": "2", "lens_name": "Two"}]})");
        if (path == CATEGORIES)
            return HttpResponse::json(
                R"({"items": [{"id": "c", "title": "Colours", "thumbnails": {}, "labels": {}, "author": {}}]})");
        return HttpResponse::json("{}");
    }

    const QAbstractItemModel* listOf(const QByteArray& path) const {
        if (path == SCHEDULED)
            return store->featuredLensModel();
        if (path == TOP)
            return store->topCommunityLensModel();
        return store->categoriesLensModel();
    }
    // Every list but the failing one has answered: nothing of the start is still on its way.
    bool othersAnswered() const {
        if (GetParam().path.isEmpty())
            return true;
        for (const QByteArray& path : {SCHEDULED, TOP, CATEGORIES})
            if (path != GetParam().path && listOf(path)->rowCount() == 0)
                return false;
        return true;
    }
    bool waitArmed() {
        return processEventsUntil([&] { return store->catalogueRetryWaitMs() > 0; }, std::chrono::seconds(60));
    }

    QuorTesting::TempFolder temp;
    VCamTest::Dispatching d;
    std::shared_ptr<VCam::LensCache> cache = std::make_shared<VCam::LensCache>();
    std::shared_ptr<VCam::LensStore> store;
    std::atomic<bool> failing{true};
    std::atomic<bool> holding{false};
};

TEST_P(CatalogueRetrySchedule, TheWaitsDoubleUpToAMinuteAndStartOverOnceTheListAnswers) {
    ASSERT_TRUE(processEventsUntil([&] { return othersAnswered(); }));
    ASSERT_TRUE(waitArmed());
    const bool timesOut = GetParam().failure == Failure::TimedOut;
    if (timesOut) {
        setAnswerDeadline(DEADLINE_MS);
        holding = true;
    }
    std::vector<int> waits;
    for (int round = 0; round < 6; ++round) {
        waits.push_back(store->catalogueRetryWaitMs());
        store->catalogueRetryDue();  // the wait's end, without waiting for it
        ASSERT_TRUE(waitArmed()) << "round " << round;
    }
    EXPECT_EQ(waits, (std::vector<int>{5000, 10000, 20000, 40000, 60000, 60000}));
    if (GetParam().path.isEmpty())
        return;  // nothing listens: no list can answer

    failing = false;
    if (timesOut)
        setAnswerDeadline(VCam::Deployment::Values{}.answerDeadlineMs);
    store->catalogueRetryDue();
    const QAbstractItemModel* list = listOf(GetParam().path);
    ASSERT_TRUE(processEventsUntil([&] { return list->rowCount() > 0; }));
    d.settle();
    // The list that failed answered: once every list is lost, the first wait is 5 s again.
    emit VCam::LensStoreTestAccess::catalogue(*store)->catalogueUnreachable(
        "Failed to receive lens archive link: Connection refused");
    d.settle();
    EXPECT_EQ(store->catalogueRetryWaitMs(), 5000);
}

INSTANTIATE_TEST_SUITE_P(Failures, CatalogueRetrySchedule,
                         ::testing::Values(Case{"refused", "", Failure::Refused},
                                           Case{"featured500", SCHEDULED, Failure::ServerError},
                                           Case{"featuredUnreadable", SCHEDULED, Failure::Unreadable},
                                           Case{"featuredTimedOut", SCHEDULED, Failure::TimedOut},
                                           Case{"community500", TOP, Failure::ServerError},
                                           Case{"communityUnreadable", TOP, Failure::Unreadable},
                                           Case{"communityTimedOut", TOP, Failure::TimedOut},
                                           Case{"categories500", CATEGORIES, Failure::ServerError},
                                           Case{"categoriesTimedOut", CATEGORIES, Failure::TimedOut}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
