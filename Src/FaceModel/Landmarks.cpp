/*
 * Lengthens an action-unit vector by one: a copy of the entry at MISSING_ACTION_UNIT goes in front
 * of it, and later entries move up one place.
 */
#include "Src/FaceModel/Landmarks.h"

#include "Src/FaceModel/Landmarks/NonrigidModelData.h"

namespace BV {

void Landmarks::fixMissingCandideActionUnits(NonrigidModelData& data) {
    using namespace NonrigidModelConstants;
    auto& units = data.actionUnits;
    if (units.size() <= MISSING_ACTION_UNIT || units.size() == ACTION_UNIT_COUNT)
        return;
    const float repeated = units[MISSING_ACTION_UNIT];
    units.insert(units.begin() + static_cast<std::ptrdiff_t>(MISSING_ACTION_UNIT), repeated);
}

}  // namespace BV
