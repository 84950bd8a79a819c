#pragma once
// A lens server for demonstrations and tests on 127.0.0.1: a throwaway
// certificate authority and signing key made at start, a few scene lenses made
// by the engine's scene writer, served as the lens server serves them (lists,
// categories, search, unlock answers, lens archives); a path it does not serve
// answers 404.

#include <QString>
#include <functional>
#include <memory>

#include "testing/network/TestHttpsServer.h"

namespace LensFetch {

class DemoCatalogue {
public:
    // `workFolder` receives the lens files while they are made.
    explicit DemoCatalogue(const QString& workFolder);
    ~DemoCatalogue();

    bool start(quint16 port = 0);
    QString origin() const { return server_->origin(); }
    QByteArray authorityPem() const { return authority_.certificatePem(); }
    QString signingKey() const { return key_.publicKeyBase64(); }
    QStringList lensIds() const;
    int requestCount() const { return server_->requestCount(); }

private:
    QuorTesting::HttpResponse answer(const QuorTesting::HttpRequest& request) const;

    QuorTesting::TestCertificateAuthority authority_{QStringLiteral("Quor Demo CA")};
    QuorTesting::TestSigningKey key_;
    std::unique_ptr<QuorTesting::TestHttpsServer> server_;
    struct Lens {
        QString id, name, category;
        QByteArray body;  // the lens archive
        QString signature;
    };
    // The chosen lenses from `offset`, at most `limit` of them (negative: all).
    QuorTesting::HttpResponse lensList(const std::function<bool(const Lens&)>& chosen, int offset = 0,
                                       int limit = -1) const;
    QuorTesting::HttpResponse categories() const;

    std::vector<Lens> lenses_;
};

}  // namespace LensFetch
