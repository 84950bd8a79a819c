#include "app/LensCatalogue/LensListReader.h"

#include <QDebug>
#include <nlohmann/json.hpp>

#include "app/Foundation/JsonHelpers.h"
#include "app/LensCatalogue/LensCache.h"

namespace VCam {

using nlohmann::json;

LensListRead readLensList(const QByteArray& body, const LensCache& cache) {
    LensListRead read;
    QString parseError;
    const json answer = JsonHelpers::parse(body.toStdString(), json::object(), &parseError);
    if (!parseError.isEmpty()) {
        read.error = parseError;
        return read;
    }
    try {
        if (!answer.is_object())
            throw json::type_error::create(306, "cannot use value() with " + std::string(answer.type_name()), &answer);
        const auto lenses = answer.find("lenses");
        if (lenses == answer.end() || lenses->is_null())
            return read;
        for (const json& lens : *lenses) {
            // A member that is no list is its own one element, which is no lens object.
            const QString lensId = QString::fromStdString(lens.value("unlockable_id", json()).get<std::string>());
            if (!isAcceptableLensId(lensId))
                continue;  // it would name a folder outside the cache
            read.lenses.emplace_back(cache.getLensPath(lensId), lens);
        }
    } catch (const json::exception& e) {
        read.error = QStringLiteral("Unexpected LensInfo format: %1").arg(QString::fromUtf8(e.what()));
    }
    return read;
}

}  // namespace VCam
