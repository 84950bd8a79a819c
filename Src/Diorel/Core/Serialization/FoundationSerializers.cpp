// The serializables below the scene core (the frame configuration, camera information,
// timestamps, the engine image) read and write themselves through the scene's contexts,
// installed here at start-up.
#include "Src/Common/CameraInfo.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/LibraryStartUp.h"
#include "Src/Common/Timestamp.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ImageSerialization.h"
#include "Src/Image/BVImageBase.h"

namespace BV::StartUp {

// vistrel_scene's initialiser, called by the start-up of every program that links it.
void initialiseScene() {
    using namespace Diorel::Serialization;
    ImageProcessingConfig::installSceneSerializer(
        {[](ImageProcessingConfig& config, IDeserializationContext* context) { config.readFrom(*context); },
         [](const ImageProcessingConfig& config, ISerializationContext* context) { config.writeTo(*context); }});
    CameraInfo::installSceneSerializer(
        {[](CameraInfo& camera, IDeserializationContext* context) { camera.readFrom(*context); },
         [](const CameraInfo& camera, ISerializationContext* context) { camera.writeTo(*context); }});
    Timestamp::installSceneSerializer(
        {[](Timestamp& timestamp, IDeserializationContext* context) { timestamp.readFrom(*context); },
         [](const Timestamp& timestamp, ISerializationContext* context) { timestamp.writeTo(*context); }});
    ImageBase::installSceneSerializer(
        {[](ImageBase& image, IDeserializationContext* context) { readImage(image, context); },
         [](const ImageBase& image, ISerializationContext* context) { writeImage(image, context); }});
    libraryInitialised("vistrel_scene");
}

}  // namespace BV::StartUp
