/*
 * Turns a path plus parameters or a body into a NetworkRequest on the stored base address; nothing
 * is sent here. A GET carries its parameters as an encoded query, a POST its body under a matching
 * content type. The build methods change no state of the builder and sign as their last step, when
 * address and headers are set.
 */
#include "app/Network/NetworkRequestBuilder.h"

#include <nlohmann/json.hpp>

namespace VCam {
namespace {

// A null signature leaves the request as it is. The signature gets only the Qt request, so the
// body plays no part in it.
void signIfGiven(NetworkRequest& request, const std::shared_ptr<IRequestSignature>& signature) {
    if (signature)
        signature->sign(request.request);
}

}  // namespace

QString NetworkRequestBuilder::paramValueToString(const nlohmann::json& value) const {
    if (value.is_number_integer())
        return QString::number(static_cast<int>(value.get<int64_t>()));
    // Narrowed to float first: 1234567.0 becomes "1.23457e+06", whose plus sign paramsToString
    // then encodes.
    if (value.is_number_float())
        return QString::number(value.get<float>(), 'g', 6);
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QString NetworkRequestBuilder::paramsToString(const nlohmann::json& params) const {
    // An empty text here makes buildGet leave out the question mark.
    if (params.is_null() || params.empty())
        return {};
    QStringList pairs;
    for (auto it = params.begin(); it != params.end(); ++it) {
        // Encoded here: a value such as "x&y=z" must stay one value.
        const QByteArray key = QUrl::toPercentEncoding(QString::fromStdString(it.key()));
        const QByteArray value = QUrl::toPercentEncoding(paramValueToString(it.value()));
        // Both texts go into one arg call: a key "a+b" is encoded as "a%2Bb", and a second,
        // chained call would fill its "%2" too.
        pairs << QStringLiteral("%1=%2").arg(QString::fromLatin1(key), QString::fromLatin1(value));
    }
    return pairs.join(QLatin1Char('&'));
}

NetworkRequest NetworkRequestBuilder::buildGet(const QString& path, const nlohmann::json& params,
                                               const std::shared_ptr<IRequestSignature>& signature,
                                               NetworkErrorHandling errorHandling) const {
    QString address = baseUrl_ + path;
    const QString query = paramsToString(params);
    if (!query.isEmpty())
        address += QLatin1Char('?') + query;
    NetworkRequest request(NetworkRequest::Get, errorHandling, QUrl(address, QUrl::TolerantMode));
    signIfGiven(request, signature);
    return request;
}

NetworkRequest NetworkRequestBuilder::buildPost(const QString& path, const nlohmann::json& body,
                                                const std::shared_ptr<IRequestSignature>& signature,
                                                NetworkErrorHandling errorHandling) const {
    NetworkRequest request(NetworkRequest::Post, errorHandling, QUrl(baseUrl_ + path, QUrl::TolerantMode));
    request.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A string that is not valid UTF-8 makes dump throw, and no request is built.
    request.setData(QByteArray::fromStdString(body.dump()));
    signIfGiven(request, signature);
    return request;
}

// The bytes are taken unchanged, zero bytes included.
NetworkRequest NetworkRequestBuilder::buildPost(const QString& path, const QByteArray& body,
                                                const std::shared_ptr<IRequestSignature>& signature,
                                                NetworkErrorHandling errorHandling) const {
    NetworkRequest request(NetworkRequest::Post, errorHandling, QUrl(baseUrl_ + path, QUrl::TolerantMode));
    request.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    request.setData(body);
    signIfGiven(request, signature);
    return request;
}

}  // namespace VCam
