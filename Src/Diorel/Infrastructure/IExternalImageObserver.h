#pragma once
// What hears of the images the host hands to a scene (a picked photo): as a file or in
// memory, with the face rectangle the host found and the image's orientation code.

#include <memory>
#include <string>

#include <glm/vec4.hpp>

namespace BV {

class ImageObjC;

class IExternalImageObserver {
public:
    using FaceRect = glm::vec4;  // x, y, width, height

    virtual void startObservingExternalImageUpdate() = 0;
    virtual void stopObservingExternalImageUpdate() = 0;
    virtual void onExternalImageUpdate(const std::string& path, const FaceRect& faceRect, int orientation) = 0;
    virtual void onExternalImageUpdate(const std::shared_ptr<const ImageObjC>& image, const FaceRect& faceRect,
                                       int orientation) = 0;
    virtual ~IExternalImageObserver() = default;
};

}  // namespace BV
