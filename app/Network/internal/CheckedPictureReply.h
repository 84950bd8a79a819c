#pragma once
// The interface's answer to a picture request: the network's answer held back until it is
// whole and checked, so the picture reader never sees more than a bounded number of bytes
// nor a picture whose size it would have to allocate gigabytes for.

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace VCam {

namespace PictureLimits {
// An answer larger than this is no picture the interface shows.
constexpr qint64 MAX_PICTURE_BYTES = 16 * 1024 * 1024;
// The largest side of a picture the interface decodes.
constexpr int MAX_PICTURE_SIDE = 4096;
}  // namespace PictureLimits

class CheckedPictureReply : public QNetworkReply {
    Q_OBJECT
public:
    // Takes the network's answer over (it goes with this one).
    explicit CheckedPictureReply(QNetworkReply* inner);
    // An answer refused before anything was asked, with that reason.
    CheckedPictureReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation,
                        const QString& reason);

    ~CheckedPictureReply() override;
    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    void takeAvailable();
    void finishFromInner();
    void fail(NetworkError code, const QString& reason);

    QPointer<QNetworkReply> inner_;
    QByteArray data_;
    qint64 offset_ = 0;
    bool done_ = false;
};

}  // namespace VCam
