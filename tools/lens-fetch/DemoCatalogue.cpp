#include "tools/lens-fetch/DemoCatalogue.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <set>
#include <nlohmann/json.hpp>

#include "tools/lens-fetch/DemoLenses.h"
#include "tools/lens-fetch/LensCodes.h"
#include "tools/lens-fetch/LensTiles.h"
#include "tools/lens-host/LensHost.h"

namespace LensFetch {
namespace {

QString hexSha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toUpper());
}

// The marker, the colour and the camera lens: what the application's tests know.
constexpr std::size_t BASIC_LENSES = 3;
// The person segmentation's system loads beside the first frames; by this one the mask shows.
constexpr int SEGMENTED_TILE_FRAME = 30;

// Face lenses are shown on the face, captions whole, the rest in the output's middle.
TileFocus tileFocus(DemoEffect effect) {
    switch (effect) {
        case DemoEffect::Face: return TileFocus::Face;
        case DemoEffect::Text: return TileFocus::Changes;
        default: return TileFocus::Middle;
    }
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

DemoCatalogue::DemoCatalogue(const QString& workFolder, const std::optional<Showcase>& showcase,
                             const std::optional<Identity>& identity)
    : authority_(identity
                     ? QuorTesting::TestCertificateAuthority(identity->authorityCertificate, identity->authorityKey)
                     : QuorTesting::TestCertificateAuthority(QStringLiteral("Quor Demo CA"))),
      key_(identity ? QuorTesting::TestSigningKey(identity->signingKey) : QuorTesting::TestSigningKey()),
      server_(std::make_unique<QuorTesting::TestHttpsServer>(authority_)) {
    QDir().mkpath(workFolder);
    std::vector<DemoLens> chosen = demoLenses();
    if (!showcase)
        chosen.resize(BASIC_LENSES);
    const auto write = [&] {
        for (const DemoLens& made : chosen) {
            const QString id = QString::fromStdString(made.id);
            const QString path = workFolder + "/" + id + ".lns";
            writeDemoLens(made, (workFolder + "/work-" + id).toStdString(), path.toStdString());
            const QByteArray archive = readFile(path);
            const QByteArray hash =
                QCryptographicHash::hash((hexSha256(archive) + id).toUtf8(), QCryptographicHash::Sha384);
            lenses_.push_back(Lens{id,
                                   QString::fromStdString(made.name),
                                   QString::fromStdString(made.category),
                                   archive,
                                   key_.signHash(hash),
                                   {},
                                   {},
                                   lensCodePicture(id, workFolder)});
        }
    };
    if (showcase)
        LensHost::withEngine(write);
    else
        write();
    if (showcase && !showcase->tilePicture.isEmpty())
        for (std::size_t i = 0; i < lenses_.size(); ++i) {
            const std::vector<QByteArray> tiles = lensTiles(
                (workFolder + "/" + lenses_[i].id + ".lns").toStdString(), showcase->tilePicture.toStdString(),
                tileFocus(chosen[i].effect), (workFolder + "/tile-" + lenses_[i].id).toStdString(),
                {ICON_CUT, PREVIEW_CUT}, chosen[i].effect == DemoEffect::Background ? SEGMENTED_TILE_FRAME : 3);
            lenses_[i].icon = tiles[0];
            lenses_[i].preview = tiles[1];
        }
    server_->setHandler([this](const QuorTesting::HttpRequest& request) { return answer(request); });
}

DemoCatalogue::~DemoCatalogue() = default;

DemoCatalogue::Identity DemoCatalogue::identity() const {
    return {authority_.certificatePem(), authority_.keyPem(), key_.keyPem()};
}

bool DemoCatalogue::start(quint16 port) { return server_->start(port); }

QStringList DemoCatalogue::lensIds() const {
    QStringList ids;
    for (const Lens& lens : lenses_)
        ids << lens.id;
    return ids;
}

QuorTesting::HttpResponse DemoCatalogue::lensList(const std::function<bool(const Lens&)>& chosen, int offset,
                                                  int limit) const {
    nlohmann::json list = nlohmann::json::array();
    int index = 0;
    for (const Lens& lens : lenses_) {
        if (!chosen(lens) || index++ < offset)
            continue;
        if (limit >= 0 && static_cast<int>(list.size()) >= limit)
            break;
        nlohmann::json entry = {{"unlockable_id", lens.id.toStdString()},
                                {"lens_name", lens.name.toStdString()},
                                {"user_display_name", "Quor demonstrations"}};
        if (!lens.icon.isEmpty())
            entry["icon_url"] = iconAddress(lens).toStdString();
        if (!lens.preview.isEmpty())
            entry["thumbnail_media_url"] = (origin() + "/previews/" + lens.id + ".png").toStdString();
        if (!lens.code.isEmpty())
            entry["quorcode_url"] = (origin() + "/codes/" + lens.id + ".png").toStdString();
        list.push_back(entry);
    }
    return QuorTesting::HttpResponse::json(QByteArray::fromStdString(nlohmann::json{{"lenses", list}}.dump()));
}

QString DemoCatalogue::iconAddress(const Lens& lens) const { return origin() + "/icons/" + lens.id + ".png"; }

QuorTesting::HttpResponse DemoCatalogue::categories() const {
    nlohmann::json items = nlohmann::json::array();
    for (const Lens& lens : lenses_) {
        const std::string id = lens.category.toLower().toStdString();
        auto known =
            std::find_if(items.begin(), items.end(), [&](const nlohmann::json& item) { return item["id"] == id; });
        nlohmann::json thumbnails = nlohmann::json::object();
        if (!lens.icon.isEmpty())
            thumbnails["primary"] = iconAddress(lens).toStdString();
        if (known == items.end())
            items.push_back({{"id", id},
                             {"title", lens.category.toStdString()},
                             {"lens_count", 1},
                             {"thumbnails", thumbnails},
                             {"labels", nlohmann::json::object()},
                             {"author", {{"name", "Quor demonstrations"}}}});
        else
            (*known)["lens_count"] = (*known)["lens_count"].get<int>() + 1;
    }
    return QuorTesting::HttpResponse::json(QByteArray::fromStdString(nlohmann::json{{"items", items}}.dump()));
}

QuorTesting::HttpResponse DemoCatalogue::answer(const QuorTesting::HttpRequest& request) const {
    using QuorTesting::HttpResponse;
    const QByteArray path = request.path();
    const QUrlQuery query(QString::fromUtf8(request.query()));
    const auto number = [&](const char* key, int fallback) {
        bool ok = false;
        const int value = query.queryItemValue(QString::fromLatin1(key)).toInt(&ok);
        return ok && value >= 0 ? value : fallback;
    };
    // The body of a POST: a JSON object, or an empty one when it is none.
    const auto body = [&] {
        nlohmann::json parsed = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
        return parsed.is_object() ? parsed : nlohmann::json::object();
    };
    const auto any = [](const Lens&) { return true; };

    // The base addresses answer the connectivity probe, the analytics upload and the lens report.
    if (path == "/vc/v1" || path == "/vc/v1/" || path == "/vc/events" || path == "/vc/v1/reporting/lens" ||
        path == "/vc/v1/update/latest")
        return HttpResponse::json("{}");
    if (path == "/vc/v1/explorer/scheduled")
        return lensList(any);
    if (path == "/vc/v1/explorer/top")
        return lensList(any, number("offset", 0), number("limit", -1));
    if (path == "/vc/v1/explorer/categories")
        return categories();
    if (path == "/vc/v1/explorer/category/lenses") {
        const QString category = query.queryItemValue(QStringLiteral("category"));
        return lensList([&](const Lens& lens) { return lens.category.toLower() == category; }, number("offset", 0),
                        number("limit", -1));
    }
    if (path == "/vc/v1/explorer/search") {
        const nlohmann::json request = body();
        const auto text = request.find("query");
        const QString wanted = text != request.end() && text->is_string()
                                   ? QString::fromStdString(text->get<std::string>()).trimmed()
                                   : "";
        // A lens is found by its name, its category's name or its id.
        return lensList([&](const Lens& lens) {
            return !wanted.isEmpty() && (lens.name.contains(wanted, Qt::CaseInsensitive) ||
                                         lens.category.contains(wanted, Qt::CaseInsensitive) || lens.id == wanted);
        });
    }
    if (path == "/vc/v1/explorer/deeplink_search") {
        const nlohmann::json request = body();
        const auto link = request.find("deeplink");
        const QString address = link != request.end() && link->is_string() ? QString::fromStdString(*link) : "";
        const QString id = QUrlQuery(QUrl(address).query()).queryItemValue(QStringLiteral("uuid"));
        return lensList([&](const Lens& lens) { return lens.id == id; });
    }
    // Fresh information on known lenses: those asked for that it still serves.
    if (path == "/vc/v1/explorer/lenses") {
        const nlohmann::json request = body();
        const auto ids = request.find("lenses");
        std::set<QString> wanted;
        if (ids != request.end() && ids->is_array())
            for (const nlohmann::json& id : *ids)
                wanted.insert(id.is_number_integer()
                                  ? QString::number(id.get<long long>())
                                  : QString::fromStdString(id.is_string() ? id.get<std::string>() : ""));
        return lensList([&](const Lens& lens) { return wanted.count(lens.id) != 0; });
    }
    if (path == "/vc/v1/explorer/unlock") {
        const QString id = query.queryItemValue("uid");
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
    if (path.startsWith("/icons/")) {
        for (const Lens& lens : lenses_)
            if (!lens.icon.isEmpty() && path.mid(7) == lens.id.toUtf8() + ".png")
                return HttpResponse{.body = lens.icon, .headers = {{"Content-Type", "image/png"}}};
    }
    if (path.startsWith("/previews/")) {
        for (const Lens& lens : lenses_)
            if (!lens.preview.isEmpty() && path.mid(10) == lens.id.toUtf8() + ".png")
                return HttpResponse{.body = lens.preview, .headers = {{"Content-Type", "image/png"}}};
    }
    if (path.startsWith("/codes/")) {
        for (const Lens& lens : lenses_)
            if (!lens.code.isEmpty() && path.mid(7) == lens.id.toUtf8() + ".png")
                return HttpResponse{.body = lens.code, .headers = {{"Content-Type", "image/png"}}};
    }
    if (path.startsWith("/files/")) {
        for (const Lens& lens : lenses_)
            if (path.mid(7) == lens.id.toUtf8())
                return HttpResponse{.body = lens.body};
    }
    return HttpResponse::json("{}", 404);
}

}  // namespace LensFetch
