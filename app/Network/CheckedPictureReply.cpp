#include "app/Network/internal/CheckedPictureReply.h"

#include "app/Network/PictureCheck.h"

#include <QDebug>
#include <QTimer>
#include <cstring>

namespace VCam {

using namespace PictureLimits;

// The network's answer stays a child of the manager, beside this one: a manager that goes deletes
// every reply it finds among its children's children too, and would delete one owned by this a
// second time.
CheckedPictureReply::CheckedPictureReply(QNetworkReply* inner) : QNetworkReply(inner->parent()), inner_(inner) {
    setRequest(inner->request());
    setOperation(inner->operation());
    setUrl(inner->url());
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    connect(inner, &QIODevice::readyRead, this, &CheckedPictureReply::takeAvailable);
    connect(inner, &QNetworkReply::finished, this, &CheckedPictureReply::finishFromInner);
    connect(inner, &QNetworkReply::downloadProgress, this, &QNetworkReply::downloadProgress);
    connect(inner, &QNetworkReply::sslErrors, this, &QNetworkReply::sslErrors);
    if (inner->isFinished())
        QTimer::singleShot(0, this, &CheckedPictureReply::finishFromInner);
}

CheckedPictureReply::CheckedPictureReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation,
                                         const QString& reason) {
    setRequest(request);
    setOperation(operation);
    setUrl(request.url());
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QTimer::singleShot(0, this, [this, reason] { fail(ProtocolUnknownError, reason); });
}

CheckedPictureReply::~CheckedPictureReply() {
    if (inner_)
        inner_->deleteLater();
}

void CheckedPictureReply::abort() {
    if (!done_)
        fail(OperationCanceledError, QStringLiteral("Operation canceled"));
    if (inner_)
        inner_->abort();
}

qint64 CheckedPictureReply::bytesAvailable() const {
    return (done_ ? data_.size() - offset_ : 0) + QIODevice::bytesAvailable();
}

qint64 CheckedPictureReply::readData(char* data, qint64 maxSize) {
    if (!done_)
        return 0;
    const qint64 count = qMin(maxSize, qint64(data_.size()) - offset_);
    if (count <= 0)
        return -1;
    std::memcpy(data, data_.constData() + offset_, size_t(count));
    offset_ += count;
    return count;
}

void CheckedPictureReply::takeAvailable() {
    if (!inner_ || done_)
        return;
    data_ += inner_->readAll();
    if (data_.size() > MAX_PICTURE_BYTES) {
        // Failed first: the abort finishes the network's answer at once.
        fail(UnknownContentError, QStringLiteral("Refused picture: %1: more than %2 bytes")
                                      .arg(url().toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo))
                                      .arg(MAX_PICTURE_BYTES));
        inner_->abort();
    }
}

void CheckedPictureReply::finishFromInner() {
    if (!inner_ || done_)
        return;
    takeAvailable();
    if (done_)
        return;
    for (const QByteArray& name : inner_->rawHeaderList())
        setRawHeader(name, inner_->rawHeader(name));
    for (const auto attribute : {QNetworkRequest::HttpStatusCodeAttribute, QNetworkRequest::HttpReasonPhraseAttribute,
                                 QNetworkRequest::SourceIsFromCacheAttribute})
        setAttribute(attribute, inner_->attribute(attribute));
    const QString address = url().toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    const QVariant redirection = inner_->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (inner_->error() == NoError && redirection.isValid()) {
        // The reader follows it itself, through the manager, so its target is checked as this
        // address was; the redirection's own body never reaches the reader.
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, redirection);
        data_.clear();
        done_ = true;
        setFinished(true);
        emit metaDataChanged();
        emit finished();
        return;
    }
    if (inner_->error() != NoError) {
        fail(inner_->error(), inner_->errorString());
        return;
    }
    // The answer reaches the reader only as a PNG or a JPEG of bounded work and size, told
    // before any of it is decoded.
    const QString refusal = PictureCheck::refusal(data_, MAX_PICTURE_SIDE);
    if (!refusal.isEmpty()) {
        fail(UnknownContentError, QStringLiteral("Refused picture: %1: %2").arg(address, refusal));
        return;
    }
    done_ = true;
    setFinished(true);
    emit metaDataChanged();
    if (!data_.isEmpty())
        emit readyRead();
    emit finished();
}

void CheckedPictureReply::fail(NetworkError code, const QString& reason) {
    if (done_)
        return;
    done_ = true;
    data_.clear();
    qWarning().noquote() << reason;
    setError(code, reason);
    setFinished(true);
    emit errorOccurred(code);
    emit finished();
}

}  // namespace VCam
