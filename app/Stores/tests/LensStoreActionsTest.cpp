// The lens store's actions that talk to the lens server (the local test
// server here): saving a lens's scannable code over an existing file, keeping
// it when the download fails, and reporting a lens.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "app/LensModels/LensListModels.h"
#include "app/Lenses/LensInfoStorage.h"
#include "app/Network/testing/NetworkFixture.h"
#include "app/Stores/LensStore.h"
#include "app/Stores/tests/StoreFixture.h"
#include "testing/base/FileMode.h"
#include "testing/base/TempFolder.h"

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
    void save(const char* lensId, QSignalSpy& done) {
        store->saveQuorcode(QuorcodeSavePath{lensId, QUrl::fromLocalFile(target), ActionContext::None});
        ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return done.count() == 1; }));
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
    {
        QSignalSpy done(store.get(), &LensStore::quorcodeSaved);
        save("b", done);  // the server has no code for b
        EXPECT_FALSE(done[0][1].toBool());
        EXPECT_EQ(saved(), "old code");
        // The user is told in words.
        d.settle();
        const auto said = d.recorder->payloads(ActionType::ShowPopupMessage);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(said[0].value<PopupMessage>().text.startsWith("Couldn't download the Quorcode: "))
            << said[0].value<PopupMessage>().text.toStdString();
        EXPECT_EQ(said[0].value<PopupMessage>().type, MessageType::Warning);
        d.recorder->actions.clear();
    }
    {
        // A folder that cannot be made (a file stands in its place): the reason names the file.
        const QString kept = target;
        target = kept + "/no-such-folder/code.png";
        QSignalSpy done(store.get(), &LensStore::quorcodeSaved);
        save("a", done);
        EXPECT_FALSE(done[0][1].toBool());
        d.settle();
        const auto said = d.recorder->payloads(ActionType::ShowPopupMessage);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(said[0].value<PopupMessage>().text.contains("no-such-folder/code.png"))
            << said[0].value<PopupMessage>().text.toStdString();
        d.recorder->actions.clear();
        target = kept;
    }
    {
        // A folder that is missing is made, as for a photo.
        const QString kept = target;
        target = QString::fromStdString(temp.path()) + "/Pictures/new/code.png";
        QSignalSpy done(store.get(), &LensStore::quorcodeSaved);
        save("a", done);
        EXPECT_TRUE(done[0][1].toBool());
        EXPECT_EQ(saved(), "new code");
        EXPECT_EQ(QuorTesting::fileMode(target.toStdString()), 0644) << "as the umask gives";
        target = kept;
    }
    QSignalSpy done(store.get(), &LensStore::quorcodeSaved);
    save("a", done);
    EXPECT_TRUE(done[0][1].toBool());
    EXPECT_EQ(saved(), "new code");
    EXPECT_EQ(QuorTesting::fileMode(target.toStdString()), 0644) << "made as a new file, not with the old mode";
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
