/*
 * Stands between the interface and the desktop while QML tests run. For its lifetime the object is
 * the desktop services' handler for a list of schemes, and openUrl() records what arrives; the
 * refusal switches swap that handler for a name that cannot be called. The other methods send the
 * network signal, inspect or dismiss widget file dialogs, and encode short test videos.
 */
#include "app/Main/tests/support/TestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>

#include <cstring>

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "VideoIO/VideoIO/Apple/BVAVideoCodecFactory.h"
#include "app/Network/NetworkManager.h"

namespace VCamTest {
namespace {
// Constructor and destructor both walk this list, so each scheme added is also released; an
// address with another scheme is not caught.
const char* const CAUGHT_SCHEMES[] = {"http", "https", "file", "ftp", "mailto", "smb"};
}

// Qt looks the handler up by its name as text, so openUrl has to stay a slot taking one QUrl;
// renaming it would still compile.
TestSupport::TestSupport(std::shared_ptr<VCam::NetworkManager> networkManager)
    : networkManager_(std::move(networkManager)) {
    for (const char* scheme : CAUGHT_SCHEMES)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
}

// Handlers are process-wide and removed by scheme, whoever set them, so two of these objects
// should not overlap.
TestSupport::~TestSupport() {
    for (const char* scheme : CAUGHT_SCHEMES)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TestSupport::clearOpenedUrls() {
    openedUrls_.clear();
    emit openedUrlsChanged();
}

// Only emits the manager's signal, so listeners react as to a real change; nothing is set in the
// manager here.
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
        // value(0) gives an empty string when nothing is selected, and "file" is then empty.
        const QString file = dialog->selectedFiles().value(0);
        return {{QStringLiteral("title"), dialog->windowTitle()},
                {QStringLiteral("folder"), dialog->directory().absolutePath()},
                {QStringLiteral("file"), QFileInfo(file).fileName()}};
    }
    return {};
}

// Rejects hidden dialogs too; code waiting on one sees a cancelled choice.
void TestSupport::closeFileDialogs() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget))
            dialog->reject();
}

// Passing false puts the recording handler back. Refused addresses do not appear in openedUrls.
void TestSupport::setFileUrlsRefused(bool refused) {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // A handler that cannot be called makes openUrl answer false, as it does where the
    // desktop has no program for the address (and nothing is opened for real).
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, refused ? "refuseUrl" : "openUrl");
}

void TestSupport::setWebUrlsRefused(bool refused) {
    for (const QString& scheme : {QStringLiteral("http"), QStringLiteral("https")}) {
        QDesktopServices::unsetUrlHandler(scheme);
        QDesktopServices::setUrlHandler(scheme, this, refused ? "refuseUrl" : "openUrl");
    }
}

// Blocks until the file is finished. An empty address means that the writer could not be made, a
// frame was refused or finishing failed.
QUrl TestSupport::recordVideo(double seconds) {
    constexpr int WIDTH = 160, HEIGHT = 120;
    constexpr double FPS = 30.0;
    // The counter rises even when recording fails, so no two calls share a file name.
    const QString path = videos_.filePath(QStringLiteral("recorded-%1.mp4").arg(++recorded_));
    BV::BVAVideoCodecFactory factory;
    auto writer = factory.createWriter(BV::Size<int>(WIDTH, HEIGHT), path.toStdString());
    if (!writer)
        return {};
    // Truncated: 0.5 seconds gives 15 frames, and less than a thirtieth of a second gives none.
    const int frames = static_cast<int>(seconds * FPS);
    for (int i = 0; i < frames; ++i) {
        auto image = std::make_shared<BV::ImageObjC>(WIDTH, HEIGHT, BV::ColorSpace::BGRA, false);
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                // Stripes 20 pixels wide move 4 pixels left a frame, so the pattern swaps after 5
                // frames and repeats after 10.
                const bool bar = ((x + i * 4) / 20) % 2 == 0;
                // In BGRA order the bars are mostly blue (220) and the gaps mostly red (200).
                const unsigned char pixel[4] = {static_cast<unsigned char>(bar ? 220 : 30), 60,
                                                static_cast<unsigned char>(bar ? 30 : 200), 255};
                // Rows are stepped by bytesPerRow, which may be more than WIDTH * 4.
                std::memcpy(image->data + y * image->bytesPerRow + x * 4, pixel, 4);
            }
        if (!writer->write(image, BV::VideoWriter::Timestamp(i / FPS)))
            return {};
    }
    // The end time is one frame after the last timestamp: 15 frames end at 0.5, the last starting
    // at 14/30.
    const auto [ok, written] = writer->finish(BV::VideoWriter::Timestamp(frames / FPS)).get();
    return ok ? QUrl::fromLocalFile(QString::fromStdString(written)) : QUrl();
}

void TestSupport::openUrl(const QUrl& url) {
    openedUrls_ << url.toString();
    emit openedUrlsChanged();
}

}  // namespace VCamTest
