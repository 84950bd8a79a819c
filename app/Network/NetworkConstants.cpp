/*
 * Derives server addresses, the user agent and the extra trust of requests, and sorts reply errors
 * into lost network or failed request. The lens address and the user agent are kept after their
 * first use, while the analytics address and the certificates are read from Deployment on each
 * call. Only the lens address can be dropped again.
 */
#include "app/Network/NetworkConstants.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSysInfo>
#include <optional>
#include <set>

#include "app/Foundation/Constants.h"
#include "app/Network/Deployment.h"
#include "app/Network/internal/KeptServerAddress.h"

namespace VCam::Constants::Network {

namespace {
std::optional<QString>& keptLensServerUrl() {
    static std::optional<QString> url;
    return url;
}
}  // namespace

QString getLensServerUrl() {
    std::optional<QString>& url = keptLensServerUrl();
    if (!url)
        url = Deployment::values().lensServerOrigin + QStringLiteral("/vc/v1");
    return *url;
}

// Called by Deployment::setValues(); without it the address would go on naming the previous
// origin.
void forgetLensServerUrl() { keptLensServerUrl().reset(); }

QString getAnalyticsUrl() { return Deployment::values().analyticsOrigin + QStringLiteral("/vc"); }

QString getUserAgentString() {
    static const QString text = QStringLiteral("QuorCamera/%1 (%2)")
                                    .arg(General::VIRTUAL_CAM_VERSION.toString(), QSysInfo::prettyProductName());
    return text;
}

bool isNetworkError(QNetworkReply::NetworkError error) {
    // Refused connections and failed TLS handshakes are not in this set, so NetworkManager reports
    // them to the callback and does not park the request.
    static const std::set<QNetworkReply::NetworkError> errors{
        QNetworkReply::HostNotFoundError,          QNetworkReply::TimeoutError,
        QNetworkReply::OperationCanceledError,     QNetworkReply::NetworkSessionFailedError,
        QNetworkReply::UnknownNetworkError,        QNetworkReply::ProxyConnectionRefusedError,
        QNetworkReply::ProxyConnectionClosedError, QNetworkReply::ProxyNotFoundError,
        QNetworkReply::ProxyTimeoutError,          QNetworkReply::ProxyAuthenticationRequiredError,
        QNetworkReply::UnknownProxyError,
    };
    return errors.count(error) > 0;
}

void trustDeploymentAuthorities(QNetworkRequest& request) {
    const QByteArray& pem = Deployment::values().extraCaPem;
    if (pem.isEmpty())
        return;
    // sslConfiguration() returns a copy, so the extended one has to be set back; the authorities
    // already in it stay.
    QSslConfiguration ssl = request.sslConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromData(pem, QSsl::Pem));
    request.setSslConfiguration(ssl);
}

}  // namespace VCam::Constants::Network
