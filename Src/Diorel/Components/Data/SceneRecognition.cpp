#include "Src/Diorel/Components/Data/SceneRecognition.h"

#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

SceneRecognition::~SceneRecognition() = default;

void SceneRecognition::bindScript(Scripting::Binder& binder) {
    binder.beginClass<SceneRecognition, AbstractData>("SceneRecognition", Infrastructure::VisibilityLevel::INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
