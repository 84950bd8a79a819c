#include "Src/Diorel/Components/Data/HistogramData.h"

#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

HistogramData::~HistogramData() = default;

void HistogramData::bindScript(Scripting::Binder& binder) {
    binder.beginClass<HistogramData, AbstractData>("HistogramData", Infrastructure::VisibilityLevel::INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
