#include "Src/Diorel/Components/Data/GeoData.h"

#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

GeoData::~GeoData() = default;

void GeoData::bindScript(Scripting::Binder& binder) {
    binder.beginClass<GeoData, AbstractData>("GeoData", Infrastructure::VisibilityLevel::INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
