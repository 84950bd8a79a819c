#pragma once
// The scene's systems. Systems whose libraries sit above the scene's composition root
// start as stand-ins with their constructor and the few operations the scene calls; the
// library that holds the system replaces its entry when it is linked.
// Src/Diorel/BuiltIns/SceneTables.cpp holds the one table that builds them.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/Events/IClientInterfaceActionHandler.h"
#include "Src/Diorel/Core/ISceneSystem.h"
#include "Src/Diorel/Core/SceneFrameEntities.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV {
struct TrackingParameters;
class ImageProcessingConfig;
}  // namespace BV

namespace BV::Diorel {
class Scene;
class LensContext;
}  // namespace BV::Diorel

namespace BV::Diorel::Infrastructure {

// A system whose subsystem is not built: it exists, does nothing and binds nothing.
class StandInSystem final : public ISceneSystem {
public:
    explicit StandInSystem(std::string_view name) : name_(name) {}
    std::string_view systemName() const override { return name_; }

private:
    std::string_view name_;
};

}  // namespace BV::Diorel::Infrastructure

namespace BV::Diorel::Input {
class TouchDataProvider;  // Src/Diorel/Core/Input/TouchDataProvider.h
}  // namespace BV::Diorel::Input
