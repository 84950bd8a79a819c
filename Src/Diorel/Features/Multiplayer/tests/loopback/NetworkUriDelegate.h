#pragma once
// A host URI delegate over the application's network manager: each request is sent on the
// manager's thread as an HTTPS request (POST with an application/x-protobuf body, or GET),
// with one origin replaced by another so that the platform's addresses reach a local
// server, and answered through the request's callback with the status and the body.

#include <QMetaObject>
#include <QString>
#include <QUrl>
#include <memory>

#include "Src/Common/UriDelegate.h"
#include "app/Network/NetworkManager.h"

namespace BV::Diorel::Testing {

class NetworkUriDelegate final : public UriDelegate {
public:
    NetworkUriDelegate(VCam::NetworkManager* manager, QString fromOrigin, QString toOrigin)
        : manager_(manager), from_(std::move(fromOrigin)), to_(std::move(toOrigin)) {}

    void performRequest(const std::shared_ptr<UriRequest>& request) override {
        QString address = QString::fromStdString(request->uri);
        if (address.startsWith(from_ + "/"))
            address = to_ + address.mid(from_.size());
        const auto [data, size] = request->payload.getDataBuffer();
        const QByteArray body(data, static_cast<int>(size));
        const bool post = request->method == "POST";
        QMetaObject::invokeMethod(
            manager_,
            [manager = manager_, request, address, body, post] {
                VCam::NetworkRequest outgoing(post ? VCam::NetworkRequest::Post : VCam::NetworkRequest::Get,
                                              VCam::NetworkErrorHandling::ReportErrors, QUrl(address));
                if (post) {
                    outgoing.request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-protobuf");
                    outgoing.setData(body);
                }
                const int id = manager->doRequest(outgoing, [request](const VCam::NetworkResponse& response) {
                    UriResponse answer;
                    answer.code = static_cast<std::uint32_t>(response.getCode());
                    answer.message = response.getError().toStdString();
                    const QByteArray payload = response.getData();
                    answer.payload = UriData::copy(payload.constData(), static_cast<std::size_t>(payload.size()));
                    (*request->callback)(std::move(answer));
                });
                if (id < 0) {
                    UriResponse refused;
                    refused.message = "network manager stopped";
                    (*request->callback)(std::move(refused));
                }
            },
            Qt::QueuedConnection);
    }
    void unsubscribe(const std::string&) override {}
    std::string subscribe(const std::shared_ptr<UriRequest>&) override { return {}; }

private:
    VCam::NetworkManager* manager_;
    QString from_, to_;
};

}  // namespace BV::Diorel::Testing
