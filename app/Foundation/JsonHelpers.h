#pragma once
// Parsing JSON text without throwing.

#include <QString>
#include <nlohmann/json.hpp>
#include <string>

namespace VCam::JsonHelpers {

enum class LogText { Quote, Omit };  // Omit for texts that may hold secrets

// The parsed value, or a copy of `fallback` with a warning logged and, when
// `error` is given, the parser's message stored there.
nlohmann::json parse(const std::string& text, const nlohmann::json& fallback, QString* error = nullptr,
                     LogText logText = LogText::Quote);

}  // namespace VCam::JsonHelpers
