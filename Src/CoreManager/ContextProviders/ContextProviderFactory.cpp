/*
 * Looks up the lower-cased request name in a fixed table and returns a new provider owned by the
 * caller, or null when no entry matches.
 */
#include "Src/CoreManager/ContextProviders/ContextProviderFactory.h"

#include <algorithm>
#include <cctype>

#include "Src/CoreManager/ContextProviders/OpticalFlowProvider.h"
#include "Src/CoreManager/ContextProviders/SceneRecognitionProvider.h"
#include "Src/CoreManager/ContextProviders/SegmentationProvider.h"
#include "Src/CoreManager/ContextProviders/internal/ObjectDetectionProvider.h"
#include "Src/CoreManager/ContextProviders/internal/UserDataProvider.h"

namespace BV {

namespace {

// Gives each provider type the same function signature, so that plain function pointers fit in a
// constexpr table.
template <class Provider>
std::unique_ptr<ContextProviderBase> make() {
    return std::make_unique<Provider>();
}

struct Maker {
    const char* request;
    std::unique_ptr<ContextProviderBase> (*make)();
};

// Keys must be lower case because create folds the request first: "OpticalFlow" becomes
// "opticalflow" and matches.
constexpr Maker MAKERS[] = {{"objectdetection", make<ObjectDetectionProvider>},
                            {"opticalflow", make<OpticalFlowProvider>},
                            {"scenerecognition", make<SceneRecognitionProvider>},
                            {"segmentation", make<SegmentationProvider>},
                            {"userdata", make<UserDataProvider>}};

}  // namespace

std::unique_ptr<ContextProviderBase> ContextProviderFactory::create(const std::string& requestName) {
    std::string lower = requestName;
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Maker& maker : MAKERS)
        if (lower == maker.request)
            return maker.make();
    return nullptr;
}

}  // namespace BV
