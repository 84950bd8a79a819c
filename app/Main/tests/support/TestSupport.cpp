#include "app/Main/tests/support/TestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>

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

QVariantMap TestSupport::shownFileDialog() const {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (!dialog || !dialog->isVisible())
            continue;
        const QString file = dialog->selectedFiles().value(0);
        return {{QStringLiteral("title"), dialog->windowTitle()},
                {QStringLiteral("folder"), dialog->directory().absolutePath()},
                {QStringLiteral("file"), QFileInfo(file).fileName()}};
    }
    return {};
}

void TestSupport::closeFileDialogs() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget))
            dialog->reject();
}

void TestSupport::openUrl(const QUrl& url) {
    openedUrls_ << url.toString();
    emit openedUrlsChanged();
}

}  // namespace VCamTest
