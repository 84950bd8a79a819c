/*
 * Keeps the whole document for later reading and picks the track logic's name from it.
 */
#include "src/OE/ObjectTracker2D/Core/SystemConfig.h"

#include "src/OE/ObjectTracker2D/Core/LayeredJson.h"

namespace OE::ObjectTracker2D {

bool SystemConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) {
    // The reader must not be null: it is dereferenced next.
    jsonReader = std::move(reader);
    const JsonFileReader device = jsonReaderChild(*jsonReader, GetDeviceClassKey(deviceClass));
    trackLogicType = jsonReaderLayeredStringOrDefault(device, *jsonReader, "track_logic_type", "");
    return !trackLogicType.empty();
}

}  // namespace OE::ObjectTracker2D
