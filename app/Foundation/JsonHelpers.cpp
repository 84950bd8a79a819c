/*
 * Turns the JSON library's parse exceptions into a logged warning and a returned fallback, with
 * `logText` deciding whether the whole text is quoted in the log.
 */
#include "app/Foundation/JsonHelpers.h"

#include <QDebug>

namespace VCam::JsonHelpers {

nlohmann::json parse(const std::string& text, const nlohmann::json& fallback, QString* error, LogText logText) {
    try {
        return nlohmann::json::parse(text);
    } catch (const std::exception& e) {
        if (logText == LogText::Quote)
            qWarning() << "Can't parse json: " << QString::fromStdString(text) << e.what();
        else
            qWarning() << "Can't parse json: " << e.what();
        // Untouched on success, so a reused string keeps its earlier message.
        if (error)
            *error = QString::fromUtf8(e.what());
        return fallback;
    }
}

}  // namespace VCam::JsonHelpers
