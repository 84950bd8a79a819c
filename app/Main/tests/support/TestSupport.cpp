#include "app/Main/tests/support/TestSupport.h"

#include <QDesktopServices>

#include "app/Network/NetworkManager.h"

namespace VCamTest {
namespace {
const char* const CAUGHT_SCHEMES[] = {"http", "https", "file", "ftp", "mailto", "smb"};
}

TestSupport::TestSupport(std::shared_ptr<VCam::NetworkManager> networkManager)
    : networkManager_(std::move(networkManager)) {
    for (const char* scheme : CAUGHT_SCHEMES)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
}

TestSupport::~TestSupport() {
    for (const char* scheme : CAUGHT_SCHEMES)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TestSupport::clearOpenedUrls() {
    openedUrls_.clear();
    emit openedUrlsChanged();
}

void TestSupport::setNetworkAvailable(bool available) {
    if (networkManager_)  // stand-in stores have no network manager
        emit networkManager_->networkStateChanged(available);
}

QUrl TestSupport::interfacePicture(const QString& name) const {
    return QUrl::fromLocalFile(QStringLiteral(QUOR_UI_PICTURES_DIR "/") + name);
}

void TestSupport::openUrl(const QUrl& url) {
    openedUrls_ << url.toString();
    emit openedUrlsChanged();
}

}  // namespace VCamTest
