#pragma once
// Checks the lens server for a newer version of the application, downloads its
// installer into the update cache folder, checks the installer's detached
// signature and starts it with the desktop's opener; remembers one skipped version.

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/Foundation/Version.h"

namespace VCam {

class NetworkManager;

class UpdateService : public QObject {
    Q_OBJECT
public:
    enum Step : int32_t {
        Idle = 0,
        CheckingLatestVersion = 1,
        RequestingDownloadUrl = 2,
        DownloadingInstaller = 3,
        InstallerDownloaded = 4,
        RunningInstaller = 5,
    };
    Q_ENUM(Step)

    explicit UpdateService(std::shared_ptr<NetworkManager> networkManager, QObject* parent = nullptr);

    void requestLatestVCamVersion(bool force);
    void skipUpdate() { skippedVersion_ = latestVersion_; }
    void downloadUpdate() { setStep(RequestingDownloadUrl); }
    void installUpdate();
    void cancelUpdate();

    nlohmann::json getConfig() const { return skippedVersion_.toJson(); }
    void loadConfig(const nlohmann::json& config) { skippedVersion_.setFromJson(config); }

signals:
    void latestVersionAvailable(const QString& version, const QString& releaseNotes);
    void downloadProgressChanged(qlonglong bytesReceived, qlonglong bytesTotal);
    void installerStarted();
    void error(const QString& error);

private:
    friend struct UpdateServiceTestAccess;  // reads the step and the installer's name

    void setStep(Step step);
    void requestLatestVersion();
    void requestLatestVersionUrl();
    void downloadUpdateInstaller();
    void runUpdateInstaller();
    void clearUpdateCacheDir();
    static QString getUpdateCacheDir();
    void setInstallerFileNameFromUrl(const QString& url);
    void reset();

    std::shared_ptr<NetworkManager> networkManager_;
    Version skippedVersion_{-1, -1, -1, -1};
    Version latestVersion_{-1, -1, -1, -1};
    bool forceReport_ = false;
    Step step_ = Idle;
    QUrl installerUrl_;
    int requestId_ = -1;
    QString installerFileName_;
};

}  // namespace VCam
