#pragma once
// One request of the HTTP layer, and the answer it gets. Values, copied freely.

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QUrl>
#include <nlohmann/json_fwd.hpp>

namespace VCam {

enum class NetworkErrorHandling : int {
    ReportErrors = 0,         // every failure reaches the callback
    ResendOnNetworkLoss = 1,  // a lost network parks the request until a probe finds it again
};

class NetworkRequest {
public:
    enum RequestType : int { Get = 0, Post = 1 };
    // Which size limit of the deployment applies to the answer's body.
    enum class BodyKind { Answer, Archive };

    NetworkRequest() = default;
    // Carries the application's user agent.
    NetworkRequest(RequestType type, NetworkErrorHandling errorHandling, const QUrl& url);

    QNetworkRequest request;

    void setData(const QByteArray& data) { data_ = data; }
    QByteArray data() const { return data_; }
    void setType(RequestType type) { type_ = type; }
    RequestType type() const { return type_; }
    void setErrorHandling(NetworkErrorHandling handling) { errorHandling_ = handling; }
    NetworkErrorHandling errorHandling() const { return errorHandling_; }
    void setBodyKind(BodyKind kind) { bodyKind_ = kind; }
    BodyKind bodyKind() const { return bodyKind_; }

private:
    RequestType type_ = Get;
    NetworkErrorHandling errorHandling_ = NetworkErrorHandling::ReportErrors;
    QByteArray data_;
    BodyKind bodyKind_ = BodyKind::Answer;
};

class NetworkResponse {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    NetworkResponse() = default;
    NetworkResponse(int code, QString error, QByteArray data, Headers headers, QNetworkReply::NetworkError replyError)
        : code_(code),
          error_(std::move(error)),
          data_(std::move(data)),
          headers_(std::move(headers)),
          replyError_(replyError) {}

    int getCode() const { return code_; }
    QString getError() const { return error_; }
    QByteArray getData() const { return data_; }
    Headers getHeaders() const { return headers_; }
    QNetworkReply::NetworkError getReplyError() const { return replyError_; }
    // No server answered: refused, closed before an answer, no such host, or timed out.
    bool serverUnreachable() const {
        switch (replyError_) {
            case QNetworkReply::ConnectionRefusedError:
            case QNetworkReply::RemoteHostClosedError:
            case QNetworkReply::HostNotFoundError:
            case QNetworkReply::TimeoutError:
            case QNetworkReply::TemporaryNetworkFailureError:
            case QNetworkReply::NetworkSessionFailedError:
            case QNetworkReply::UnknownNetworkError: return true;
            default: return false;
        }
    }

    // An error text, or any status but 200 (redirects included).
    bool hasError() const { return !error_.isEmpty() || code_ != 200; }
    // The body up to its first zero byte as JSON; an empty object when it is none.
    nlohmann::json parsedData() const;

private:
    int code_ = 0;
    QString error_;
    QByteArray data_;
    Headers headers_;
    QNetworkReply::NetworkError replyError_ = QNetworkReply::NoError;
};

}  // namespace VCam
