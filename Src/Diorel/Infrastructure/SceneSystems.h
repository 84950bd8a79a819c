#pragma once
// The scene's systems. Systems whose libraries sit above the scene's composition root
// start as stand-ins that name their library; the library that holds the system replaces
// its entry when it is linked.
// Src/Diorel/BuiltIns/SceneTables.cpp holds the one table that builds them.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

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

// A system whose library the program does not link: it keeps the system's place in the
// scene's order, and a lens that reaches it fails naming the library.
class StandInSystem final : public ISceneSystem {
public:
    StandInSystem(std::string_view name, std::string_view library) : name_(name), library_(library) {}
    std::string_view systemName() const override { return name_; }
    std::string_view missingLibrary() const override { return library_; }

private:
    std::string_view name_;
    std::string_view library_;
};

}  // namespace BV::Diorel::Infrastructure

namespace BV::Diorel::Input {
class TouchDataProvider;  // Src/Diorel/Core/Input/TouchDataProvider.h
}  // namespace BV::Diorel::Input
