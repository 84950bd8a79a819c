/*
 * Sends requests, supervises each transfer and routes its answer to the callback registered under
 * the request's id. doRequest() checks the address, sendAs() sends and attaches the limits, and
 * handleNetworkReply() sorts finished replies into own aborts, lost network and answers. A lost
 * network starts the probe timer; requests marked ResendOnNetworkLoss wait in pendingRequests_
 * until a probe gets through and doPendingRequests() sends them under their old ids.
 * replyCallbacks_ and requestReplies_ describe the same requests from two sides and change
 * together. start() must come first: until then doRequest() takes nothing and finished replies are
 * dropped.
 */
#include "app/Network/NetworkManager.h"

#include <QDebug>
#include <QNetworkConfiguration>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include "app/Foundation/Utils.h"
#include "app/Network/Deployment.h"
#include "app/Network/KeychainComponent.h"
#include "app/Network/NetworkConstants.h"

namespace VCam {
namespace {

constexpr int NETWORK_CHECK_INTERVAL_MS = 1'000;
constexpr int TOO_MANY_REQUESTS = 429;
// Both are dynamic properties on the reply, so the lambdas of watchTransfer() can leave their
// verdict for handleNetworkReply(); an unset failure reads as an invalid QVariant.
const char* const FAILURE_PROPERTY = "quorTransferFailure";  // why this side ended the transfer
const char* const LIMIT_PROPERTY = "quorBodyLimit";          // the largest body this reply may deliver

QString tooLargeText(qint64 limit) { return QStringLiteral("Reply larger than %1 bytes").arg(limit); }

}  // namespace

NetworkManager::NetworkManager(std::shared_ptr<KeychainComponent> keychain, QObject* parent)
    : QObject(parent),
      accessManager_(this),
      keychain_(std::move(keychain)),
      signature_(std::make_shared<QuorRequestSignature>()),
      quorRequestBuilder_(std::make_shared<NetworkRequestBuilder>(Constants::Network::getLensServerUrl())),
      analyticsRequestBuilder_(std::make_shared<NetworkRequestBuilder>(Constants::Network::getAnalyticsUrl())),
      networkCheckTimer_(new QTimer(this)) {
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QNetworkConfiguration configuration = accessManager_.configuration();
    configuration.setConnectTimeout(Deployment::values().connectTimeoutMs);
    accessManager_.setConfiguration(configuration);
    QT_WARNING_POP
    networkCheckTimer_->setInterval(NETWORK_CHECK_INTERVAL_MS);
    connect(&accessManager_, &QNetworkAccessManager::finished, this, &NetworkManager::handleNetworkReply);
    connect(&accessManager_, &QNetworkAccessManager::sslErrors, this, &NetworkManager::handleSslErrors);
    connect(networkCheckTimer_, &QTimer::timeout, this, &NetworkManager::requestNetworkCheck);
}

NetworkManager::~NetworkManager() {
    // Replies still in flight must not reach callbacks of a manager being destroyed.
    state_ = 0;
    // abort() emits finished at once. With state_ at 0 handleNetworkReply() returns early;
    // otherwise it would run callbacks and erase entries from the map this loop is walking.
    for (auto& [reply, entry] : replyCallbacks_) {
        reply->disconnect(this);
        reply->abort();
    }
}

void NetworkManager::start() {
    // The keychain component reports "default" until its read has finished, so the signature gets
    // the stored id only when start() follows installationIdLoaded.
    if (keychain_)
        signature_->setInstallationId(keychain_->getInstallationId());
    state_ = 1;
}

void NetworkManager::stop() { state_ = 0; }

QNetworkReply* NetworkManager::send(const NetworkRequest& request) {
    return request.type() == NetworkRequest::Post ? doPost(request) : doGet(request);
}

void NetworkManager::watchTransfer(QNetworkReply* reply, const NetworkRequest& request) {
    const auto& deployment = Deployment::values();
    const bool archive = request.bodyKind() == NetworkRequest::BodyKind::Archive;
    // With the defaults an archive may hold 512 MiB and take 30 minutes, any other answer 16 MiB
    // and 2 minutes; both may stall for 30 seconds.
    const qint64 limit = archive ? deployment.maxArchiveBytes : deployment.maxAnswerBytes;
    reply->setProperty(LIMIT_PROPERTY, limit);
    QPointer<QNetworkReply> guard(reply);
    // The first reason wins. It is set before abort(), because abort() emits finished at once and
    // handleNetworkReply() reads the property there.
    auto fail = [guard](const QString& why) {
        if (!guard || guard->property(FAILURE_PROPERTY).isValid() || guard->isFinished())
            return;
        guard->setProperty(FAILURE_PROPERTY, why);
        guard->abort();
    };
    auto* stallTimer = new QTimer(reply);
    stallTimer->setSingleShot(true);
    stallTimer->setInterval(deployment.transferTimeoutMs);
    connect(stallTimer, &QTimer::timeout, reply, [fail] { fail(QStringLiteral("Transfer timed out")); });
    // The stall timer restarts with every byte: a server that trickles would
    // hold the transfer forever without a deadline of its own.
    const int deadline = archive ? deployment.archiveDeadlineMs : deployment.answerDeadlineMs;
    auto* deadlineTimer = new QTimer(reply);
    deadlineTimer->setSingleShot(true);
    connect(deadlineTimer, &QTimer::timeout, reply,
            [fail, deadline] { fail(QStringLiteral("Transfer timed out after %1 ms").arg(deadline)); });
    connect(reply, &QNetworkReply::finished, deadlineTimer, &QTimer::stop);
    deadlineTimer->start(deadline);
    const QString tooLarge = tooLargeText(limit);
    // A declared length over the limit ends the transfer without waiting for the body; a missing
    // or unreadable length leaves ok false, and the byte count below decides.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit, fail, tooLarge] {
        bool ok = false;
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && declared > limit)
            fail(tooLarge);
    });
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [stallTimer, limit, fail, tooLarge](qint64 received, qint64) {
                // Restarted before the size check: fail() aborts, finished then stops this timer,
                // and a restart after that would leave it running.
                stallTimer->start();
                if (received > limit)
                    fail(tooLarge);
            });
    connect(reply, &QNetworkReply::uploadProgress, stallTimer, [stallTimer] { stallTimer->start(); });
    connect(reply, &QNetworkReply::finished, stallTimer, &QTimer::stop);
    stallTimer->start();
}

QNetworkReply* NetworkManager::doGet(const NetworkRequest& request) { return sendAs(request, false); }

QNetworkReply* NetworkManager::doPost(const NetworkRequest& request) { return sendAs(request, true); }

QNetworkReply* NetworkManager::sendAs(const NetworkRequest& request, bool post) {
    Utils::unstuckNetworkManagerState(accessManager_);
    QNetworkRequest qRequest = request.request;
    Constants::Network::trustDeploymentAuthorities(qRequest);
    QNetworkReply* reply = post ? accessManager_.post(qRequest, request.data()) : accessManager_.get(qRequest);
    watchTransfer(reply, request);
    return reply;
}

int NetworkManager::addCallback(QNetworkReply* reply, const NetworkRequest& request, Callback callback) {
    const int id = getNextRequestId();
    replyCallbacks_[reply] = CallbackEntry{id, request, std::move(callback)};
    requestReplies_[id] = reply;
    return id;
}

void NetworkManager::refuse(Callback callback, int id, const QString& reason) {
    refusedRequests_.insert(id);
    // Deferred to the event loop so that doRequest() returns the id before the callback runs. If
    // abortRequest() removes the id meanwhile, erase() gives 0 and the callback is not called.
    QTimer::singleShot(0, this, [this, id, callback = std::move(callback), reason] {
        if (refusedRequests_.erase(id) == 0 || state_ != 1)
            return;
        callback(NetworkResponse(0, reason, {}, {}, QNetworkReply::ProtocolUnknownError));
    });
}

int NetworkManager::doRequest(const NetworkRequest& request, Callback callback) {
    if (state_ != 1)
        return -1;
    // Addresses can come from answers: nothing but https leaves the application.
    const QUrl url = request.request.url();
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        const int id = getNextRequestId();
        // Query and user info are cut from the text, as they can carry secrets and the text goes
        // on to the callback.
        refuse(
            std::move(callback), id,
            QStringLiteral("Refused address: %1").arg(url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
        return id;
    }
    return addCallback(send(request), request, std::move(callback));
}

QNetworkReply* NetworkManager::removeCallback(int requestId) {
    auto found = requestReplies_.find(requestId);
    if (requestId == -1 || found == requestReplies_.end())
        return nullptr;
    QNetworkReply* reply = found->second;
    requestReplies_.erase(found);
    replyCallbacks_.erase(reply);
    return reply;
}

void NetworkManager::abortRequest(int requestId) {
    // Unregistering comes first: abort() emits finished at once, and handleNetworkReply() then
    // finds no entry and calls nothing back.
    if (QNetworkReply* reply = removeCallback(requestId)) {
        reply->abort();
        reply->deleteLater();
    }
    // The id may instead belong to a parked or a refused request, which has no reply to abort.
    pendingRequests_.erase(requestId);
    refusedRequests_.erase(requestId);
}

void NetworkManager::subscribeOnDownloadProgressEvent(int requestId, QObject* context, ProgressFunction function) {
    auto found = requestReplies_.find(requestId);
    if (found == requestReplies_.end())
        return;
    // Bound to the present reply, not to the id: a request sent again gets a new reply without
    // this connection.
    connect(found->second, &QNetworkReply::downloadProgress, context, std::move(function));
}

void NetworkManager::handleNetworkReply(QNetworkReply* reply) {
    if (!reply || state_ != 1)
        return;
    auto found = replyCallbacks_.find(reply);
    // Aborted replies and those sent through doGet() or doPost() directly have no entry; whoever
    // wants such a reply must read it before the event loop carries out the deletion.
    if (found == replyCallbacks_.end()) {
        reply->deleteLater();
        return;
    }
    // A body that arrived at once, without a declared length, is measured here.
    const qint64 limit = reply->property(LIMIT_PROPERTY).toLongLong();
    if (!reply->property(FAILURE_PROPERTY).isValid() && limit > 0 && reply->bytesAvailable() > limit)
        reply->setProperty(FAILURE_PROPERTY, tooLargeText(limit));
    const QVariant ownFailure = reply->property(FAILURE_PROPERTY);
    QString errorText;
    // Must be asked first: abort() leaves OperationCanceledError, which isNetworkError() accepts,
    // so a stalled transfer would otherwise be treated as a lost network.
    if (ownFailure.isValid()) {
        // Ended here (too large, stalled, too slow): a failed answer, not a lost network.
        errorText = ownFailure.toString();
    } else if (reply->error() != QNetworkReply::NoError) {
        if (Constants::Network::isNetworkError(reply->error())) {
            networkCheckTimer_->start(NETWORK_CHECK_INTERVAL_MS);
            const int id = found->second.id;
            if (found->second.request.errorHandling() == NetworkErrorHandling::ResendOnNetworkLoss &&
                id != networkCheckRequestId_) {
                // The id was read above because the entry is moved from here; the move must
                // precede removeCallback(), which erases the entry.
                pendingRequests_[id] = std::move(found->second);
                removeCallback(id);
                reply->deleteLater();
                return;
            }
        }
        errorText = reply->errorString();
    }
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (code == TOO_MANY_REQUESTS)
        emit error(QStringLiteral("Too many requests, please try again later"));
    NetworkResponse response(code, errorText, ownFailure.isValid() ? QByteArray() : reply->readAll(),
                             reply->rawHeaderPairs(), reply->error());
    // The request is forgotten once its callback has run, so the callback still finds
    // it by its id; the callback is a copy, as the callback may abort its own request.
    const int id = found->second.id;
    const auto callback = found->second.callback;
    callback(response);
    removeCallback(id);
    reply->deleteLater();
}

void NetworkManager::handleSslErrors(QNetworkReply* reply, const QList<QSslError>& errors) {
    Q_UNUSED(reply)
    for (const QSslError& sslError : errors)
        qCritical() << QStringLiteral("SSL error: %1").arg(sslError.errorString());
}

// Switching the check off assumes that the network is back, and announces it only if it was held
// to be lost.
void NetworkManager::setNetworkCheck(bool active) {
    if (active) {
        networkCheckTimer_->start(NETWORK_CHECK_INTERVAL_MS);
        return;
    }
    networkCheckTimer_->stop();
    if (!online_) {
        failedNetworkChecks_ = 0;
        online_ = true;
        emit networkStateChanged(true);
    }
}

bool NetworkManager::isNetworkCheckActive() const { return networkCheckTimer_->isActive(); }

void NetworkManager::updateNetworkStatus(bool isOnline) {
    if (isOnline == online_)
        return;
    // The first failure only raises the counter from 0 to 1; the next one finds 1, passes and
    // announces the loss.
    if (!isOnline && failedNetworkChecks_++ == 0)
        return;
    failedNetworkChecks_ = 0;
    online_ = isOnline;
    emit networkStateChanged(online_);
}

void NetworkManager::requestNetworkCheck() {
    // ReportErrors keeps the probe from being parked, so its failure reaches
    // onNetworkCheckAnswer().
    const NetworkRequest probe =
        quorRequestBuilder_->buildGet(QString(), nullptr, signature_, NetworkErrorHandling::ReportErrors);
    networkCheckRequestId_ =
        addCallback(send(probe), probe, [this](const NetworkResponse& response) { onNetworkCheckAnswer(response); });
}

void NetworkManager::onNetworkCheckAnswer(const NetworkResponse& response) {
    // A stalled probe counts as lost too, since its abort leaves OperationCanceledError. Other
    // errors, a 404 or 500 for example, are taken as a sign that the server was reached.
    if (Constants::Network::isNetworkError(response.getReplyError())) {
        updateNetworkStatus(false);
        return;
    }
    if (response.getCode() == TOO_MANY_REQUESTS)
        return;  // says nothing of the network
    networkCheckTimer_->stop();
    updateNetworkStatus(true);
    doPendingRequests();
}

void NetworkManager::doPendingRequests() {
    // Taken out first, so that a request lost again is parked in an emptied map and not in the one
    // being walked. The map is ordered by id, so the lowest id is sent first.
    auto pending = std::move(pendingRequests_);
    pendingRequests_.clear();
    for (auto& [id, entry] : pending) {
        QNetworkReply* reply = send(entry.request);
        requestReplies_[id] = reply;
        replyCallbacks_[reply] = std::move(entry);
    }
}

}  // namespace VCam
