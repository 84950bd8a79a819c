#pragma once
// The application's one HTTP client. Answers reach callbacks registered under
// request ids counted from 0; a request lost to the network can be parked and
// sent again, under the same id, when a probe of the lens server (once a
// second while the loss lasts) finds the network again. Only https addresses
// are sent; bodies over the deployment's limit, transfers that stall and
// transfers past their kind's deadline end as failed answers. GUI thread only.

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "app/Network/NetworkRequest.h"
#include "app/Network/NetworkRequestBuilder.h"
#include "app/Network/RequestSignature.h"

class QTimer;

namespace VCam {

class KeychainComponent;

class NetworkManager : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const NetworkResponse&)>;
    using ProgressFunction = std::function<void(qint64 received, qint64 total)>;

    explicit NetworkManager(std::shared_ptr<KeychainComponent> keychain, QObject* parent = nullptr);
    ~NetworkManager() override;

    // Start takes the keychain's installation id into the signature.
    void start();
    void stop();
    int getState() const { return state_; }
    bool isOnline() const { return online_; }

    // The request's id, or -1 (and never a call back) while stopped.
    int doRequest(const NetworkRequest& request, Callback callback);
    // Sends without registering.
    QNetworkReply* doGet(const NetworkRequest& request);
    QNetworkReply* doPost(const NetworkRequest& request);
    // An aborted request never calls back; -1 and unknown ids do nothing.
    void abortRequest(int requestId);
    QNetworkReply* removeCallback(int requestId);
    // Only for a request whose reply is in flight; ends with the context.
    void subscribeOnDownloadProgressEvent(int requestId, QObject* context, ProgressFunction function);

    std::shared_ptr<IRequestSignature> getQuorRequestSignature() const { return signature_; }
    std::shared_ptr<IRequestSignature> getAnalyticsRequestSignature() const { return signature_; }
    std::shared_ptr<NetworkRequestBuilder> getQuorRequestBuilder() const { return quorRequestBuilder_; }
    std::shared_ptr<NetworkRequestBuilder> getAnalyticsRequestBuilder() const { return analyticsRequestBuilder_; }

    void setNetworkCheck(bool active);
    bool isNetworkCheckActive() const;
    int getNextRequestId() { return ++lastRequestId_; }
    // Going offline takes a second call in a row; every change is announced.
    void updateNetworkStatus(bool isOnline);

signals:
    void error(const QString& error);
    void networkStateChanged(bool isOnline);

private:
    friend struct NetworkManagerTestAccess;  // sets the proxy of later requests (a lost network)

    struct CallbackEntry {
        int id = -1;
        NetworkRequest request;
        Callback callback;
    };

    QNetworkReply* send(const NetworkRequest& request);
    QNetworkReply* sendAs(const NetworkRequest& request, bool post);
    void watchTransfer(QNetworkReply* reply, const NetworkRequest& request);
    void handleNetworkReply(QNetworkReply* reply);
    void handleSslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
    void requestNetworkCheck();
    void onNetworkCheckAnswer(const NetworkResponse& response);
    int addCallback(QNetworkReply* reply, const NetworkRequest& request, Callback callback);
    void refuse(Callback callback, int id, const QString& reason);
    void doPendingRequests();

    int state_ = 0;
    QNetworkAccessManager accessManager_;
    std::shared_ptr<KeychainComponent> keychain_;
    std::shared_ptr<QuorRequestSignature> signature_;
    std::shared_ptr<NetworkRequestBuilder> quorRequestBuilder_;
    std::shared_ptr<NetworkRequestBuilder> analyticsRequestBuilder_;
    std::map<QNetworkReply*, CallbackEntry> replyCallbacks_;
    std::map<int, QNetworkReply*> requestReplies_;
    std::map<int, CallbackEntry> pendingRequests_;
    std::set<int> refusedRequests_;  // answered with a failure on the next turn of the event loop
    int lastRequestId_ = -1;
    int networkCheckRequestId_ = -1;
    QTimer* networkCheckTimer_ = nullptr;
    int failedNetworkChecks_ = 0;
    bool online_ = true;
};

}  // namespace VCam
