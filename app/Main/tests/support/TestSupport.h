#pragma once
// What QML tests need besides the application's context objects: switching
// the network state the stores see, and the addresses the interface asked the
// desktop to open (web and file addresses are caught, never opened), and the
// interface's pictures as files, for suites that lay out the real icons.

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QTemporaryDir>
#include <memory>

namespace VCam {
class NetworkManager;
}

namespace VCamTest {

class TestSupport : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)
public:
    explicit TestSupport(std::shared_ptr<VCam::NetworkManager> networkManager);
    ~TestSupport() override;

    QStringList openedUrls() const { return openedUrls_; }
    Q_INVOKABLE void clearOpenedUrls();
    Q_INVOKABLE void setNetworkAvailable(bool available);
    // The drawn interface picture `name` (e.g. "record.png") as a file address.
    Q_INVOKABLE QUrl interfacePicture(const QString& name) const;
    // The file dialog a user sees (the widgets' one, without a desktop's own), as
    // {title, folder, file}; empty when none shows. closeFileDialogs rejects them all.
    Q_INVOKABLE QVariantMap shownFileDialog() const;
    Q_INVOKABLE void closeFileDialogs();
    // While refused, file addresses fail to open as on a desktop without a program for them.
    Q_INVOKABLE void setFileUrlsRefused(bool refused);
    // The same for web pages (http and https).
    Q_INVOKABLE void setWebUrlsRefused(bool refused);
    // A video of `seconds` recorded with the application's own writer (moving
    // bars, 30 frames a second) under a folder that lives as long as this object.
    Q_INVOKABLE QUrl recordVideo(double seconds);

public slots:
    void openUrl(const QUrl& url);

signals:
    void openedUrlsChanged();

private:
    std::shared_ptr<VCam::NetworkManager> networkManager_;
    QStringList openedUrls_;
    QTemporaryDir videos_;
    int recorded_ = 0;
};

}  // namespace VCamTest
