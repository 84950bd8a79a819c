#pragma once
// Reading the lens server's objects: every key has a default when missing and
// must hold the right JSON type when present (else nlohmann::json::type_error).

#include <QString>
#include <nlohmann/json.hpp>

namespace VCam::CatalogueJson {

// Raises the JSON library's own type error ("cannot use value() with ...") for anything but an
// object, as reading a key of it with a default does.
void requireObject(const nlohmann::json& value);
QString readString(const nlohmann::json& object, const char* key, const QString& fallback = {});
// An address of a picture (or a video) the interface loads, without the spaces around it: kept only where
// isPictureAddress takes it (app/Foundation/PictureAddress.h); anything else (a local
// file, a device, another scheme) is dropped with a warning naming it, so the interface
// never opens it.
QString readPictureAddress(const nlohmann::json& object, const char* key);
// A text the interface shows (a name, a title): at most MAX_DISPLAY_TEXT characters, the rest
// cut off with an ellipsis, so a catalogue's overlong text costs no more than a long one to lay out.
constexpr int MAX_DISPLAY_TEXT = 200;
QString readDisplayText(const nlohmann::json& object, const char* key);
// Integers, floating-point numbers (truncated towards zero, clamped to 32 bits) and booleans.
int readInt(const nlohmann::json& object, const char* key, int fallback = 0);

}  // namespace VCam::CatalogueJson
