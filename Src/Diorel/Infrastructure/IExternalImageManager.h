#pragma once
// A lens's side of the images the host hands over (a picked photo): the host asks whether
// the lens takes them and hands them in; observers inside the lens hear of each one.

#include <memory>
#include <string>

#include "Src/Diorel/Infrastructure/IExternalImageObserver.h"

namespace BV {

class IExternalImageManager {
public:
    virtual ~IExternalImageManager() = default;
    virtual bool usesExternalImageApi() const = 0;
    virtual bool setExternalImage(const std::string& path, const IExternalImageObserver::FaceRect& faceRect,
                                  int orientation) = 0;
    virtual bool setExternalImage(const std::shared_ptr<const ImageObjC>& image,
                                  const IExternalImageObserver::FaceRect& faceRect, int orientation) = 0;
    virtual void addExternalImageObserver(IExternalImageObserver* observer) = 0;
    virtual void removeExternalImageObserver(IExternalImageObserver* observer) = 0;
};

}  // namespace BV
