#include "Src/Diorel/Infrastructure/LensInfo.h"

#include <nlohmann/json.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/File.h"

namespace BV::Diorel::Infrastructure {

namespace {
constexpr const char* INVALID_FILE = "Invalid lensinfo.json file";

// The member when present with the expected JSON type; one of another type counts as absent,
// so its field keeps its default (only text that does not parse makes the file invalid).
const nlohmann::json* member(const nlohmann::json& object, const char* key, nlohmann::json::value_t type) {
    const auto found = object.find(key);
    if (found == object.end() || found->type() != type)
        return nullptr;
    return &*found;
}
}  // namespace

LensInfo::LensInfo(const IO::FileInfo& folder) {
    auto file = IO::File::tryOpenRead(folder.getFullPath() + "/lensinfo.json");
    if (!file)
        return;
    const std::string text = file->readAllText();
    file->close();
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw Exception(INVALID_FILE);
    using Type = nlohmann::json::value_t;
    if (const auto* lens = member(json, "lens", Type::object))
        if (const auto* config = member(*lens, "config", Type::object)) {
            if (const auto* metal = member(*config, "metal_supported", Type::boolean))
                metalSupported = metal->get<bool>();
            if (const auto* gles = member(*config, "opengles20_supported", Type::boolean))
                openGLES20Supported = gles->get<bool>();
        }
    if (!metalSupported && !openGLES20Supported)
        throw Exception("Lens should have at least one API supported.");
}

}  // namespace BV::Diorel::Infrastructure
