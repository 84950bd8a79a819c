#pragma once
// Requests on one server's base address: GET with a query from a JSON object,
// POST with a JSON or raw body; signed when a signature is given.

#include <QString>
#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "app/Network/NetworkRequest.h"
#include "app/Network/RequestSignature.h"

namespace VCam {

class NetworkRequestBuilder {
public:
    explicit NetworkRequestBuilder(QString baseUrl) : baseUrl_(std::move(baseUrl)) {}
    virtual ~NetworkRequestBuilder() = default;

    // The address is the base address followed by the path as it is.
    NetworkRequest buildGet(const QString& path, const nlohmann::json& params,
                            const std::shared_ptr<IRequestSignature>& signature,
                            NetworkErrorHandling errorHandling) const;
    NetworkRequest buildPost(const QString& path, const nlohmann::json& body,
                             const std::shared_ptr<IRequestSignature>& signature,
                             NetworkErrorHandling errorHandling) const;
    NetworkRequest buildPost(const QString& path, const QByteArray& body,
                             const std::shared_ptr<IRequestSignature>& signature,
                             NetworkErrorHandling errorHandling) const;

    // "key=value" pairs in key order joined by "&", keys and values
    // percent-encoded. Parameters that are not an object throw the JSON
    // library's invalid-iterator error (an error of the caller).
    QString paramsToString(const nlohmann::json& params) const;
    // Integers as 32-bit decimal, floats with 6 significant digits, strings,
    // "true"/"false"; null, objects and arrays give an empty text.
    QString paramValueToString(const nlohmann::json& value) const;

private:
    QString baseUrl_;
};

}  // namespace VCam
