#include "app/Network/NetworkRequest.h"

#include <nlohmann/json.hpp>

#include "app/Foundation/JsonHelpers.h"
#include "app/Network/NetworkConstants.h"

namespace VCam {

NetworkRequest::NetworkRequest(RequestType type, NetworkErrorHandling errorHandling, const QUrl& url)
    : request(url), type_(type), errorHandling_(errorHandling) {
    request.setHeader(QNetworkRequest::UserAgentHeader, Constants::Network::getUserAgentString());
}

nlohmann::json NetworkResponse::parsedData() const {
    const int end = data_.indexOf('\0');
    // Decoded first: an ill-formed byte becomes a replacement character instead of
    // failing the whole answer.
    const QString text = QString::fromUtf8(end < 0 ? data_ : data_.left(end));
    return JsonHelpers::parse(text.toStdString(), nlohmann::json::object());
}

}  // namespace VCam
