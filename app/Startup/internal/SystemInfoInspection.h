#pragma once
// The processor text's parser over texts of the tests' own, for its tests.

#include <string>

#include "app/Startup/SystemInfoProvider.h"

namespace VCam {

struct SystemInfoInspection {
    static std::string cpuModelName(const std::string& cpuinfo);
};

}  // namespace VCam
