#include "tools/lens-fetch/DemoCatalogue.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

#include "Src/Effects/Scene/LensArchiveWriter.h"

namespace LensFetch {
namespace {

QString hexSha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toUpper());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

DemoCatalogue::DemoCatalogue(const QString& workFolder)
    : server_(std::make_unique<QuorTesting::TestHttpsServer>(authority_)) {
    QDir().mkpath(workFolder);
    struct Made {
        const char* id;
        const char* name;
        std::optional<glm::vec4> colour;
        bool marker = false;
    };
    // The first is the first featured lens, which a first start applies.
    for (const Made& made :
         {Made{"1001", "Marker", std::nullopt, true}, Made{"1002", "Green screen", glm::vec4(0, 1, 0, 1)},
          Made{"1003", "Camera pass-through", std::nullopt}}) {
        const QString path = workFolder + "/" + made.id + ".lns";
        BV::Diorel::Infrastructure::SceneLensDescription description;
        description.clearColor = made.colour;
        if (made.marker)
            description.marker = BV::Diorel::Infrastructure::SceneLensMarker{};
        BV::Diorel::Infrastructure::writeSceneLensArchive(description, (workFolder + "/work-" + made.id).toStdString(),
                                                          path.toStdString());
        const QByteArray archive = readFile(path);
        const QByteArray hash =
            QCryptographicHash::hash((hexSha256(archive) + made.id).toUtf8(), QCryptographicHash::Sha384);
        lenses_.push_back(Lens{made.id, made.name, archive, key_.signHash(hash)});
    }
    server_->setHandler([this](const QuorTesting::HttpRequest& request) { return answer(request); });
}

DemoCatalogue::~DemoCatalogue() = default;

bool DemoCatalogue::start(quint16 port) { return server_->start(port); }

QStringList DemoCatalogue::lensIds() const {
    QStringList ids;
    for (const Lens& lens : lenses_)
        ids << lens.id;
    return ids;
}

QuorTesting::HttpResponse DemoCatalogue::answer(const QuorTesting::HttpRequest& request) const {
    using QuorTesting::HttpResponse;
    const QByteArray path = request.path();
    // Fresh information on known lenses ("/explorer/lenses") answers with every lens, so none is withdrawn.
    if (path == "/vc/v1/explorer/scheduled" || path == "/vc/v1/explorer/top" || path == "/vc/v1/explorer/lenses") {
        nlohmann::json list = nlohmann::json::array();
        for (const Lens& lens : lenses_)
            list.push_back({{"unlockable_id", lens.id.toStdString()}, {"lens_name", lens.name.toStdString()}});
        return HttpResponse::json(QByteArray::fromStdString(nlohmann::json{{"lenses", list}}.dump()));
    }
    if (path == "/vc/v1/explorer/unlock") {
        const QString id = QUrlQuery(QString::fromUtf8(request.query())).queryItemValue("uid");
        for (const Lens& lens : lenses_) {
            if (lens.id != id)
                continue;
            const std::string address = (origin() + "/files/" + lens.id).toStdString();
            return HttpResponse::json(QByteArray::fromStdString(nlohmann::json{
                {"lns_url", address},
                {"lns_signature", lens.signature.toStdString()},
                {"hint_id", ""}}.dump()));
        }
        return HttpResponse::json("{}", 404);
    }
    if (path.startsWith("/files/")) {
        for (const Lens& lens : lenses_)
            if (path.mid(7) == lens.id.toUtf8())
                return HttpResponse{.body = lens.body};
        return HttpResponse{.status = 404};
    }
    return HttpResponse::json("{}");  // the base address answers the connectivity probe
}

}  // namespace LensFetch
