#pragma once
// The resolved configuration of a model package for one device class: the
// system's track logic, every track-logic key, the track filter chains per
// stage, the detection filters and the comparer, as the tracker would build
// them. Setup's log lines (rejected filters) still go to the logger.

#include <nlohmann/json.hpp>

#include "src/OE/Common/IConfig.h"

namespace OE {
class FileFactory;
}

namespace OE::ObjectTracker2D {

// Reads "config.json" through `files`; its exceptions (missing file, bad JSON,
// wrong types) propagate. "loaded" is false when "track_logic_type" is missing.
nlohmann::ordered_json ResolveConfiguration(FileFactory& files, TargetDeviceClass deviceClass);

}  // namespace OE::ObjectTracker2D
