// The script face of the data component and of the data classes it hands out.

#include <memory>
#include <string>

#include "Src/Diorel/ScriptObjects/AbstractData.h"
#include "Src/Diorel/Components/Data/Avatoon3D.h"
#include "Src/Diorel/Components/Data/DataComponent.h"
#include "Src/Diorel/Components/Data/DeviceMotion.h"
#include "Src/Diorel/Components/Data/GeoData.h"
#include "Src/Diorel/Components/Data/HistogramData.h"
#include "Src/Diorel/Components/Data/Location.h"
#include "Src/Diorel/Components/Data/OpticalFlow.h"
#include "Src/Diorel/Components/Data/SceneRecognition.h"
#include "Src/Diorel/Components/Data/Segmentation.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"

namespace BV::Diorel::Components {

void DataComponent::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Infrastructure::VisibilityLevel::RESTRICTED;
    // The base goes first because data classes name it as their parent when they are bound, as
    // DeviceMotion does in beginClass<DeviceMotion, AbstractData>.
    AbstractData::bindScript(binder);
    Avatoon3D::bindScript(binder);
    Location::bindScript(binder);
    DeviceMotion::bindScript(binder);
    SceneRecognition::bindScript(binder);
    Segmentation::bindScript(binder);
    GeoData::bindScript(binder);
    OpticalFlow::bindScript(binder);
    HistogramData::bindScript(binder);

    binder.beginClass<DataComponent, Component>("DataComponent", RESTRICTED);
    // An unknown name gives the script null, while a known kind that is not active may throw from
    // its provider's getData, as Avatoon3D does. The string is taken by value, so the view passed
    // on stays valid for the call.
    binder.addExternalMethod(
        "getData", [](DataComponent& self, std::string name) { return self.getDataByString(name); }, RESTRICTED);
    // Neither an unknown name nor a repeat is reported: the first does nothing, the second runs
    // enable() again.
    binder.addExternalMethod(
        "activateProvider", [](DataComponent& self, std::string name) { self.activateProviderByString(name); },
        RESTRICTED);
    binder.addExternalMethod(
        "activateProviderWithCallback",
        [](DataComponent& self, std::string name, std::shared_ptr<Scripting::ScriptCallback> function) {
            // The script function is wrapped before the name is looked up. For an unknown name the
            // wrapper is dropped unused; for a kind without a callback the exception passes
            // through this lambda.
            self.activateProviderWithCallbackByString(
                name, DataCallback::element_type::fromScript(Events::holdScriptFunction(function)));
        },
        INTERNAL);
    // A data object the script already holds stays alive, with its last values.
    binder.addExternalMethod(
        "deactivateProvider", [](DataComponent& self, std::string name) { self.deactivateProviderByString(name); },
        RESTRICTED);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
