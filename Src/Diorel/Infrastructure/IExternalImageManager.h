#pragma once
// What a host hands picked pictures to: a lens that takes them answers true to
// usesExternalImageApi, looks for the face in each picture and tells its observers.

#include <memory>
#include <string>

#include "Src/Diorel/Infrastructure/IExternalImageObserver.h"

namespace BV {

class ImageObjC;

class IExternalImageManager {
public:
    virtual bool usesExternalImageApi() const = 0;
    virtual bool setExternalImage(const std::string& path, const IExternalImageObserver::FaceRect& faceRect,
                                  int orientation) = 0;
    virtual bool setExternalImage(const std::shared_ptr<const ImageObjC>& image,
                                  const IExternalImageObserver::FaceRect& faceRect, int orientation) = 0;
    virtual void addExternalImageObserver(IExternalImageObserver* observer) = 0;
    virtual void removeExternalImageObserver(IExternalImageObserver* observer) = 0;
    virtual ~IExternalImageManager() = default;
};

}  // namespace BV
