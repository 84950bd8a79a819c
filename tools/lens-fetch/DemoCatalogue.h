#pragma once
// A lens server for demonstrations and tests on 127.0.0.1: a throwaway
// certificate authority and signing key made at start, the demonstration lenses
// (DemoLenses.h) made by the engine's scene writer, served as the lens server
// serves them (lists, categories, search, unlock answers, lens archives, icons,
// tile pictures and each lens's code picture, LensCodes.h);
// a path it does not serve answers 404.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "testing/network/TestHttpsServer.h"

namespace LensFetch {

class DemoCatalogue {
public:
    struct Showcase {
        // With `tilePicture`, each lens is run once on that picture and its output
        // (LensTiles.h) is its tile picture and its icon (and, for the first of a
        // category, the category's picture); without, lenses have neither.
        QString tilePicture;
    };
    // What a client trusts the catalogue by: the authority of its certificates and the key
    // that signs its lenses, as PEM text (their private keys unencrypted: kept where only
    // their user reads them). Given again, a catalogue started anew is trusted by clients
    // of the one before.
    struct Identity {
        QByteArray authorityCertificate;
        QByteArray authorityKey;
        QByteArray signingKey;
    };
    // `workFolder` receives the lens files while they are made. The catalogue serves the
    // first three demonstration lenses (marker, colour, camera), or with `showcase` all of
    // them, which takes an OpenGL context (the face lenses are written with the engine up).
    // Without `identity` it makes a new one; a damaged one throws std::runtime_error.
    explicit DemoCatalogue(const QString& workFolder, const std::optional<Showcase>& showcase = std::nullopt,
                           const std::optional<Identity>& identity = std::nullopt);
    ~DemoCatalogue();

    Identity identity() const;

    bool start(quint16 port = 0);
    QString origin() const { return server_->origin(); }
    quint16 port() const { return server_->serverPort(); }
    QByteArray authorityPem() const { return authority_.certificatePem(); }
    QString signingKey() const { return key_.publicKeyBase64(); }
    QStringList lensIds() const;
    int requestCount() const { return server_->requestCount(); }

private:
    QuorTesting::HttpResponse answer(const QuorTesting::HttpRequest& request) const;

    QuorTesting::TestCertificateAuthority authority_;
    QuorTesting::TestSigningKey key_;
    std::unique_ptr<QuorTesting::TestHttpsServer> server_;
    struct Lens {
        QString id, name, category;
        QByteArray body;  // the lens archive
        QString signature;
        QByteArray icon;     // PNG; empty: none
        QByteArray preview;  // PNG, the lens lists' tile picture; empty: none
        QByteArray code;     // PNG, the lens's scannable code; empty: none
    };
    // The chosen lenses from `offset`, at most `limit` of them (negative: all).
    QuorTesting::HttpResponse lensList(const std::function<bool(const Lens&)>& chosen, int offset = 0,
                                       int limit = -1) const;
    QuorTesting::HttpResponse categories() const;
    QString iconAddress(const Lens& lens) const;

    std::vector<Lens> lenses_;
};

}  // namespace LensFetch
