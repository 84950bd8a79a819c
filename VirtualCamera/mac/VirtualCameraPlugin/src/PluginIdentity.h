// Who the plug-in serves.
#pragma once
#include <array>
#include <string_view>

namespace VCam::PluginIdentity {

// The desktop application and the lens authoring tool never see the camera.
constexpr std::array<std::string_view, 3> EXCLUDED_HOSTS = {"Quor Camera", "Vorncraft", "Vorncraft Internal"};

constexpr bool isExcludedHost(std::string_view executableName) {
    for (auto excluded : EXCLUDED_HOSTS)
        if (executableName == excluded)
            return true;
    return false;
}

}  // namespace VCam::PluginIdentity
