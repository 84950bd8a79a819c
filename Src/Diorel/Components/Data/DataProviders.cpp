// The provider of each data kind. Each provider is a unit of its own, with its data object.

#include "Src/Diorel/Components/Data/AudioAnalysisDataProvider.h"
#include "Src/Diorel/Components/Data/Avatoon3DProvider.h"
#include "Src/Diorel/Components/Data/DataProviderType.h"
#include "Src/Diorel/Components/Data/DeviceMotionProvider.h"
#include "Src/Diorel/Components/Data/GeoDataProvider.h"
#include "Src/Diorel/Components/Data/InputImageHistogramProvider.h"
#include "Src/Diorel/Components/Data/LocationProvider.h"
#include "Src/Diorel/Components/Data/OpticalFlowProvider.h"
#include "Src/Diorel/Components/Data/SceneRecognitionProvider.h"
#include "Src/Diorel/Components/Data/SegmentationProvider.h"
#include "Src/Diorel/Components/Data/UserDataProvider.h"

namespace BV::Diorel::Components {

// The caller becomes the sole owner. DataComponent calls this once per value from 0 to 9 and
// stores the result at that same index.
std::unique_ptr<IDataProvider> makeDataProvider(DataProviderType type, Scene* scene) {
    // There is no default case, so compilers that check enum switches can point out a kind left
    // out here. A new kind also needs its enumerator, a larger COUNT and a name at the same
    // position in the name table.
    switch (type) {
        case DataProviderType::AudioAnalysis: return std::make_unique<AudioAnalysisDataProvider>(scene);
        case DataProviderType::Avatoon3D: return std::make_unique<Avatoon3DProvider>(scene);
        case DataProviderType::Location: return std::make_unique<LocationProvider>(scene);
        case DataProviderType::DeviceMotion: return std::make_unique<DeviceMotionProvider>(scene);
        case DataProviderType::SceneRecognition: return std::make_unique<SceneRecognitionProvider>(scene);
        case DataProviderType::Segmentation: return std::make_unique<SegmentationProvider>(scene);
        case DataProviderType::UserData: return std::make_unique<UserDataProvider>(scene);
        case DataProviderType::GeoData: return std::make_unique<GeoDataProvider>(scene);
        case DataProviderType::OpticalFlow: return std::make_unique<OpticalFlowProvider>(scene);
        case DataProviderType::HistogramData: return std::make_unique<InputImageHistogramProvider>(scene);
    }
    // Reached only by a number cast to the enum that matches no enumerator, such as 10.
    // DataComponent::read uses its slots without a null test, so none of the real kinds may end
    // here.
    return nullptr;
}

}  // namespace BV::Diorel::Components
