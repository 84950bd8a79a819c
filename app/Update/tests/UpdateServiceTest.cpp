// The update service against the local test server: which versions are offered,
// the redirect to the installer and its file name, the detached signature that
// decides whether the desktop's opener (a recording script here) is started.
#include <gtest/gtest.h>

#include <atomic>

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrlQuery>

#include "app/Foundation/Constants.h"
#include "app/Network/testing/NetworkFixture.h"
#include "app/Update/UpdateService.h"
#include "testing/base/TempFolder.h"
#include "testing/network/TestCertificates.h"
#include "testing/qt/QtLogCapture.h"

namespace VCam {
struct UpdateServiceTestAccess {
    static UpdateService::Step step(const UpdateService& service) { return service.step_; }
    static QString installerFileName(const UpdateService& service) { return service.installerFileName_; }
};
}  // namespace VCam

namespace {

using QuorTesting::HttpResponse;
using VCam::UpdateService;
using VCam::UpdateServiceTestAccess;

class UpdateServiceTest : public VCamTest::NetworkFixture {
protected:
    void configure() override {
        deployment.installerSigningKey = key.publicKeyBase64();
        opener = QString::fromStdString(temp.path()) + "/opener.sh";
        openerLog = QString::fromStdString(temp.path()) + "/opened.txt";
        QFile script(opener);
        script.open(QIODevice::WriteOnly);
        // Written aside and renamed, so the log appears only once it is complete.
        script.write(
            ("#!/bin/sh\necho \"$@\" > '" + openerLog + ".part' && mv '" + openerLog + ".part' '" + openerLog + "'\n")
                .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        deployment.installerOpener = opener;
    }
    void SetUp() override {
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(temp.path() + "/cache"));
        NetworkFixture::SetUp();
        server.setHandler([this](const QuorTesting::HttpRequest& request) { return answer(request); });
        startManager();
        service = std::make_unique<UpdateService>(manager);
    }
    void TearDown() override {
        service.reset();
        NetworkFixture::TearDown();
    }
    // The folder the service keeps the installer in: "update" in the writable cache location.
    static QString updateFolder() {
        return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/update";
    }
    HttpResponse answer(const QuorTesting::HttpRequest& request) {
        const QByteArray path = request.path();
        if (path == "/vc/v1/update/latest")
            return HttpResponse::json(latest);
        if (path == "/vc/v1/update/download")
            return HttpResponse{.status = 307, .headers = {{"Location", (server.origin() + location).toUtf8()}}};
        if (path == "/files/setup.pkg") {
            ++installerFetches;
            return HttpResponse{.body = installer};
        }
        if (path == "/files/setup.pkg.sig")
            return HttpResponse{.body = signature};
        return HttpResponse{.status = 404};
    }
    QString signatureOf(const QByteArray& data) const {
        return key.signHash(QCryptographicHash::hash(data, QCryptographicHash::Sha384));
    }
    // The offered versions of one check.
    QStringList offered(bool force) {
        QSignalSpy spy(service.get(), &UpdateService::latestVersionAvailable);
        // The manager hands the answer to the service before the access manager's
        // later receivers hear of it: once this spy has it, the answer is handled.
        QSignalSpy answered(manager->findChild<QNetworkAccessManager*>(), &QNetworkAccessManager::finished);
        service->requestLatestVCamVersion(force);
        EXPECT_TRUE(QuorTesting::processEventsUntil([&] { return answered.count() == 1; }));
        QStringList versions;
        for (const auto& call : spy)
            versions << call[0].toString() + "|" + call[1].toString();
        return versions;
    }
    void downloadAndInstall() {
        service->downloadUpdate();
        ASSERT_TRUE(QuorTesting::processEventsUntil(
            [&] { return UpdateServiceTestAccess::step(*service) == UpdateService::InstallerDownloaded; }));
        service->installUpdate();
    }

    QuorTesting::TempFolder temp;
    QuorTesting::TestSigningKey key;
    QString opener, openerLog;
    QByteArray latest = R"({"version": "9.0.0.1", "notes": "Better"})";
    QString location = "/files/setup.pkg?sig=1";
    QByteArray installer = "installer bytes";
    QByteArray signature;
    std::atomic<int> installerFetches = 0;  // counted on the server's thread
    std::unique_ptr<UpdateService> service;
};

TEST_F(UpdateServiceTest, OfferedVersionsFollowTheRunningAndTheSkippedOne) {
    const QString running = VCam::Constants::General::VIRTUAL_CAM_VERSION.toString();
    EXPECT_EQ(offered(false), QStringList{"9.0.0|Better"});
    service->skipUpdate();
    EXPECT_TRUE(offered(false).isEmpty());
    EXPECT_EQ(offered(true), QStringList{"9.0.0|Better"});
    latest = QByteArray(R"({"version": ")") + running.toUtf8() + R"("})";
    EXPECT_TRUE(offered(false).isEmpty());
    latest = R"({"version": "0.1.0.0"})";
    EXPECT_EQ(offered(false), QStringList{"0.1.0|"}) << "an older version differs too";
    // Values of another type read as no version: nothing offered, nothing ends.
    for (const char* odd : {R"({"version": 5})", R"({"version": "1.2.3.4", "notes": 7})", R"([1])", "not json"}) {
        latest = odd;
        EXPECT_TRUE(offered(false).isEmpty()) << odd;
    }
    const nlohmann::json saved = service->getConfig();
    UpdateService restarted(manager);
    restarted.loadConfig(saved);
    EXPECT_EQ(restarted.getConfig(), saved);
}

// A check that finds no version, or fails, offers nothing; the check at start reports no
// error, the one the user asked for says why it found nothing. A failed request is logged.
TEST_F(UpdateServiceTest, ACheckWithoutAVersionOrAnswerOffersNothingAndStaysSilent) {
    const struct {
        const char* answer;
        int status;
    } cases[] = {{"{}", 200}, {R"({"version": 5})", 200}, {"not json", 200}, {R"({"version": "9.0.0.1"})", 500}};
    for (const auto& c : cases) {
        for (bool force : {true, false}) {
            latest = c.answer;
            const int status = c.status;
            server.setHandler([this, status](const QuorTesting::HttpRequest& request) {
                return status == 200 ? answer(request) : HttpResponse{.status = status};
            });
            QuorTesting::QtLogCapture log;
            QSignalSpy errors(service.get(), &UpdateService::error);
            EXPECT_TRUE(offered(force).isEmpty()) << c.answer;
            EXPECT_EQ(errors.count(), 0) << c.answer << (force ? " asked" : " background");
            EXPECT_EQ(log.contains("Can't get latest Virtual Camera verison: "), status != 200) << c.answer;
        }
    }
}

TEST_F(UpdateServiceTest, ASignedInstallerIsStartedWithTheOpenerUnderItsAddressName) {
    signature = signatureOf(installer).toUtf8();
    QSignalSpy started(service.get(), &UpdateService::installerStarted);
    downloadAndInstall();
    EXPECT_EQ(UpdateServiceTestAccess::installerFileName(*service), "setup.pkg");
    EXPECT_EQ(started.count(), 1);
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return QFile::exists(openerLog); }));
    QFile log(openerLog);
    log.open(QIODevice::ReadOnly);
    EXPECT_EQ(log.readAll().trimmed(), (updateFolder() + "/setup.pkg").toUtf8());
}

// "Check for updates" while the installer downloads: the installer still lands, and
// "Install" starts it without downloading it again.
TEST_F(UpdateServiceTest, ACheckDuringTheDownloadKeepsTheInstaller) {
    signature = signatureOf(installer).toUtf8();
    QSignalSpy started(service.get(), &UpdateService::installerStarted);
    auto* access = manager->findChild<QNetworkAccessManager*>();
    int finished = 0;
    // Heard after the service has handled the signature's answer and asked for the installer:
    // the check is made while the installer is on its way, however fast it arrives.
    QObject::connect(access, &QNetworkAccessManager::finished, service.get(), [&] {
        if (++finished == 2) {
            EXPECT_EQ(UpdateServiceTestAccess::step(*service), UpdateService::DownloadingInstaller);
            service->requestLatestVCamVersion(false);
        }
    });
    service->downloadUpdate();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] {
        return finished == 4 && UpdateServiceTestAccess::step(*service) == UpdateService::InstallerDownloaded;
    }));
    EXPECT_TRUE(QFile::exists(updateFolder() + "/setup.pkg"));
    service->installUpdate();
    EXPECT_EQ(started.count(), 1);
}

// A cancel once the signature has arrived, while the installer is still on its way, drops it.
TEST_F(UpdateServiceTest, ACancelDuringTheInstallersDownloadDropsIt) {
    signature = signatureOf(installer).toUtf8();
    auto* access = manager->findChild<QNetworkAccessManager*>();
    int finished = 0;
    // Heard after the service has handled the signature's answer and asked for the installer.
    QObject::connect(access, &QNetworkAccessManager::finished, service.get(), [&] {
        if (++finished == 2)
            service->cancelUpdate();
    });
    service->downloadUpdate();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return finished == 3; }));
    EXPECT_EQ(UpdateServiceTestAccess::step(*service), UpdateService::Idle);
    EXPECT_FALSE(QFile::exists(updateFolder() + "/setup.pkg"));
}

// "Install" pressed as soon as the installer's download is complete starts the installer
// fetched once: nothing is still on its way then.
TEST_F(UpdateServiceTest, InstallRightAfterTheDownloadEndsStartsTheInstaller) {
    signature = signatureOf(installer).toUtf8();
    QSignalSpy started(service.get(), &UpdateService::installerStarted);
    qint64 received = 0, total = -1;
    QObject::connect(service.get(), &UpdateService::downloadProgressChanged, [&](qint64 r, qint64 t) {
        received = r;
        total = t;
    });
    auto* access = manager->findChild<QNetworkAccessManager*>();
    bool pressed = false;
    // Heard after the service has handled the installer's answer.
    QObject::connect(access, &QNetworkAccessManager::finished, service.get(), [&](QNetworkReply* reply) {
        if (!pressed && reply->url().path() == "/files/setup.pkg") {
            pressed = true;
            EXPECT_EQ(received, total) << "the window's bar is full";
            service->installUpdate();
        }
    });
    service->downloadUpdate();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return pressed; }));
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(UpdateServiceTestAccess::step(*service), UpdateService::RunningInstaller);
    EXPECT_EQ(installerFetches, 1);
}

TEST_F(UpdateServiceTest, ABadOrMissingSignatureGivesUnableToRunInstaller) {
    for (const QByteArray& bad : {signatureOf("other bytes").toUtf8(), QByteArray()}) {
        signature = bad;
        QSignalSpy errors(service.get(), &UpdateService::error);
        downloadAndInstall();
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors[0][0].toString(), "Unable to run installer");
        EXPECT_FALSE(QFile::exists(openerLog));
        EXPECT_FALSE(QFile::exists(updateFolder()));
    }
}

TEST_F(UpdateServiceTest, OnlyAPlainLastSegmentNamesTheInstaller) {
    signature = signatureOf(installer).toUtf8();
    for (const auto& [address, name] :
         std::vector<std::pair<QString, QString>>{{"/files/setup.pkg", "Quor Camera.pkg"},
                                                  {"/files/..?x=1", "Quor Camera.pkg"},
                                                  {"/files/?x=1", "Quor Camera.pkg"},
                                                  {"/files/setup.pkg?x=1", "setup.pkg"}}) {
        location = address;
        service = std::make_unique<UpdateService>(manager);
        service->downloadUpdate();
        EXPECT_TRUE(QuorTesting::processEventsUntil(
            [&] { return UpdateServiceTestAccess::step(*service) >= UpdateService::DownloadingInstaller; }));
        EXPECT_EQ(UpdateServiceTestAccess::installerFileName(*service), name) << address.toStdString();
    }
    service = std::make_unique<UpdateService>(manager);
    service->installUpdate();  // nothing downloaded: the address is asked for first
    EXPECT_EQ(UpdateServiceTestAccess::step(*service), UpdateService::RequestingDownloadUrl);
}

}  // namespace
