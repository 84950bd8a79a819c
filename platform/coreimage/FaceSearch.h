// A face search over a whole picture that the low-accuracy detector runs in place of its
// cascade scan once one is registered. The platform library knows no detector beyond its
// cascades: a layer that owns a faster one (the engine's neural face detector and its
// models) registers it at start-up, and the cascade scan stays where none is registered
// or the registered factory has nothing to offer (a models folder without the network).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/coreimage/FaceDetector.h"

namespace Platform::CoreImage {

class IFaceSearch {
public:
    virtual ~IFaceSearch() = default;
    // The faces of `picture` (upright, R8 or RGBA8) from `smallestFace` pixels of their side up,
    // one box a face, in the picture's pixels with the origin at the top left. The detector
    // searches frame after frame while no face is followed, so a search may cover a part of
    // the picture's faces and the next searches the rest.
    virtual std::vector<Rect> search(const ImageView& picture, int smallestFace) = 0;
    // How many successive searches of pictures of this size cover every face from `smallestFace` up.
    virtual int searchesToCover(int width, int height, int smallestFace) const = 0;
    // What searches, for the log and for tests that ask which search a detector holds.
    virtual std::string name() const = 0;
};

// Called once for every low-accuracy detector made; null means no search: that detector
// scans with the Haar cascade.
using FaceSearchFactory = std::function<std::unique_ptr<IFaceSearch>()>;

// Installs the search for detectors made from now on; an empty factory restores the cascade scan.
void registerFaceSearch(FaceSearchFactory factory);
// True while a factory is registered.
bool hasRegisteredFaceSearch();
// What the registered factory makes; null without one.
std::unique_ptr<IFaceSearch> makeRegisteredFaceSearch();

}  // namespace Platform::CoreImage
