// The lens store's actions that talk to the lens server (the local test
// server here): saving a lens's scannable code over an existing file, keeping
// it when the download fails, and reporting a lens.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/LensModels/LensListModels.h"
#include "app/Lenses/LensInfoStorage.h"
#include "app/Network/testing/NetworkFixture.h"
#include "app/Stores/LensStore.h"
#include "app/Stores/tests/StoreFixture.h"
#include "testing/base/FileMode.h"
#include "testing/base/TempFolder.h"
#include "testing/qt/QtLogCapture.h"

namespace {

using namespace VCam;
using QuorTesting::HttpResponse;

class LensStoreActionsTest : public VCamTest::NetworkFixture {
protected:
    void SetUp() override {
        NetworkFixture::SetUp();
        server.setHandler([this](const QuorTesting::HttpRequest& request) {
            if (request.path() == "/code/a.png")
                return HttpResponse{.body = "new code"};
            if (request.path() == "/vc/v1/reporting/lens") {
                reports.push_back(nlohmann::json::parse(request.body.toStdString()));
                return reportAnswer;
            }
            return HttpResponse{.status = 404};
        });
        startManager();
        for (const char* id : {"a", "b"})
            storage->addLens(LensInfo(
                QString(), nlohmann::json{{"unlockable_id", id},
                                          {"quorcode_url", (server.origin() + "/code/" + id + ".png").toStdString()}}));
        store = std::make_shared<LensStore>(d.provider, storage, manager);
        store->loadConfig({{"apply_first_scheduled", false}, {"retouch", false}});
        d.start({store});
        d.recorder->actions.clear();
        target = QString::fromStdString(temp.path()) + "/code.png";
        QFile old(target);
        old.open(QIODevice::WriteOnly);
        old.write("old code");
    }
    QByteArray saved() const {
        QFile file(target);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    // Asks for the code and waits until the server has answered it and the answer is handled:
    // the written file, the logged failure, or (for a target that cannot be written, which is
    // passed over in silence) a later save of lens a beside it.
    void save(const char* lensId, const std::function<bool()>& handled) {
        store->saveQuorcode(QuorcodeSavePath{lensId, QUrl::fromLocalFile(target), ActionContext::None});
        ASSERT_TRUE(QuorTesting::processEventsUntil(handled));
    }
    std::size_t codeRequests() const {
        std::size_t n = 0;
        for (const auto& request : server.requests())
            n += request.path().startsWith("/code/") ? 1 : 0;
        return n;
    }

    QuorTesting::TempFolder temp;
    VCamTest::Dispatching d;
    std::shared_ptr<LensInfoStorage> storage = std::make_shared<LensInfoStorage>();
    std::shared_ptr<LensStore> store;
    QString target;
    std::vector<nlohmann::json> reports;
    HttpResponse reportAnswer{};
};

TEST_F(LensStoreActionsTest, TheCodeReplacesAnExistingFileAndAFailedDownloadKeepsIt) {
    const QuorTesting::ScopedUmask umask(022);  // a desktop's usual one: new files 0644
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QuorTesting::QtLogCapture log;
    {
        save("b", [&] { return log.contains("Can't download quorcode:"); });  // the server has no code for b
        EXPECT_EQ(saved(), "old code");
    }
    {
        // A folder that cannot be made (a file stands in its place): nothing is written.
        const QString kept = target;
        target = kept + "/no-such-folder/code.png";
        store->saveQuorcode(QuorcodeSavePath{"a", QUrl::fromLocalFile(target), ActionContext::None});
        ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return codeRequests() == 2; }));
        target = QString::fromStdString(temp.path()) + "/beside.png";
        save("a", [&] { return saved() == "new code"; });
        EXPECT_FALSE(QFileInfo::exists(kept + "/no-such-folder"));
        target = kept;
        EXPECT_EQ(saved(), "old code");
    }
    {
        // A folder that is missing is made, as for a photo.
        const QString kept = target;
        target = QString::fromStdString(temp.path()) + "/Pictures/new/code.png";
        save("a", [&] { return saved() == "new code"; });
        EXPECT_EQ(QuorTesting::fileMode(target.toStdString()), 0644) << "as the umask gives";
        target = kept;
    }
    save("a", [&] { return saved() == "new code"; });
    EXPECT_EQ(QuorTesting::fileMode(target.toStdString()), 0644) << "made as a new file, not with the old mode";
    // Failures are logged only: the user is told nothing.
    d.settle();
    EXPECT_TRUE(d.recorder->payloads(ActionType::ShowPopupMessage).empty());
    EXPECT_EQ(log.count("Can't download quorcode:"), 1u) << log.joined().toStdString();
}

TEST_F(LensStoreActionsTest, OnlyAnInappropriateLensIsReportedAndTheAnswerIsAnnounced) {
    QSignalSpy success(store.get(), &LensStore::reportLensSuccess);
    QSignalSpy failure(store.get(), &LensStore::reportLensError);
    store->reportLens(LensReport{"a", LensReportType::CopyrightInfringement, "mine", ActionContext::None});
    store->reportLens(LensReport{"a", LensReportType::InappropriateLens, "", ActionContext::None});
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return success.count() == 1; }));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0],
              (nlohmann::json{
                  {"reason_id", "report_lens_reason_this_lens_is_inappropriate"}, {"lens_id", "a"}, {"context", ""}}));
    reportAnswer = HttpResponse{.status = 500};
    store->reportLens(LensReport{"b", LensReportType::InappropriateLens, "rude", ActionContext::None});
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return failure.count() == 1; }));
    EXPECT_EQ(failure[0][0].toString(), "b");
}

TEST_F(LensStoreActionsTest, FavouritesAndTheCacheLimit) {
    QSignalSpy changed(store.get(), &LensStore::isFavoriteChanged);
    for (bool value : {true, true, false, false})
        store->setLensFavorite("a", value);
    EXPECT_EQ(changed.count(), 4);
    EXPECT_FALSE(store->isLensFavorite("a"));
    store->setLensFavorite("a", true);
    EXPECT_EQ(store->favoriteLensesModel()->getLensCount(), 1);
    store->setCacheLimit(300);
    EXPECT_EQ(store->getCacheLimit(), 300);
}

}  // namespace
