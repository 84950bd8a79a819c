#pragma once
// Reading the lens server's objects: every key has a default when missing and
// must hold the right JSON type when present (else nlohmann::json::type_error).

#include <QString>
#include <nlohmann/json.hpp>

namespace VCam::CatalogueJson {

QString readString(const nlohmann::json& object, const char* key, const QString& fallback = {});
// Integers, floating-point numbers (truncated towards zero, clamped to 32 bits) and booleans.
int readInt(const nlohmann::json& object, const char* key, int fallback = 0);

}  // namespace VCam::CatalogueJson
