/*
 * Reads single values out of catalogue objects into Qt types. A missing key yields a default,
 * while a present one of the wrong type makes the JSON library throw. The address and display text
 * readers go through readString and then filter or shorten its result. The functions keep no
 * state.
 */
#include "app/Lenses/CatalogueJson.h"

#include <QDebug>
#include <QUrl>
#include <cmath>
#include <limits>

#include "app/Foundation/PictureAddress.h"

namespace VCam::CatalogueJson {

void requireObject(const nlohmann::json& value) {
    // value() checks the type before it looks for the key, so a non-object throws whatever the key
    // is.
    if (!value.is_object())
        (void)value.value(std::string(), 0);
}

QString readString(const nlohmann::json& object, const char* key, const QString& fallback) {
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    // A key present with null is not missing: it throws like any other non-string.
    return QString::fromStdString(it->get<std::string>());
}

QString readPictureAddress(const nlohmann::json& object, const char* key) {
    // Trimmed once: the text checked is the text handed on (an untrimmed one would be
    // resolved as a relative address by whoever loads it).
    const QString address = readString(object, key).trimmed();
    // An empty address passes without a warning, since a missing key ends up here too.
    if (address.isEmpty() || isPictureAddress(address))
        return address;
    // The query and user info are left out of the log, as they may carry credentials.
    qWarning().noquote() << QStringLiteral("Refused address: %1 (\"%2\")")
                                .arg(QUrl(address).toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo),
                                     QString::fromLatin1(key));
    return {};
}

QString readDisplayText(const nlohmann::json& object, const char* key) {
    QString text = readString(object, key);
    if (text.size() > MAX_DISPLAY_TEXT) {
        // Leaves one place for the ellipsis: 201 UTF-16 units become 199 plus the ellipsis, 200 in
        // all.
        int kept = MAX_DISPLAY_TEXT - 1;
        if (text.at(kept - 1).isHighSurrogate())
            --kept;  // not half a character
        text = text.left(kept) + QChar(0x2026);
    }
    return text;
}

int readInt(const nlohmann::json& object, const char* key, int fallback) {
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (it->is_number_float()) {
        const double value = std::trunc(it->get<double>());
        // NaN fails both comparisons below and would reach the cast unclamped.
        if (std::isnan(value))
            return 0;
        constexpr double lowest = std::numeric_limits<int>::min();
        constexpr double highest = std::numeric_limits<int>::max();
        // Clamped before the cast, because converting an out-of-range double to int is undefined:
        // 3e9 gives 2147483647.
        return static_cast<int>(value < lowest ? lowest : value > highest ? highest : value);
    }
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    if (it->is_number_unsigned())
        return static_cast<int>(it->get<uint64_t>());
    return static_cast<int>(it->get<int64_t>());  // anything but an integer throws
}

}  // namespace VCam::CatalogueJson
