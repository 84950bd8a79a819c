#pragma once
// Reading engine shader files from the core resources folder.

#include <optional>
#include <string>

namespace BV::ShaderResources {

// The folder engine shader paths ("/diorel/...", "/shaders/...") are relative to.
void setCoreResourcesFolder(std::string folder);
std::string coreResourcesFolder();

// The whole text of the file at `resourcePath` under the core resources
// folder; nothing when it cannot be opened.
std::optional<std::string> readText(const std::string& resourcePath);

}  // namespace BV::ShaderResources
