#pragma once
// The graphics service of one scene: texture-to-texture copies through a
// shader, read-back of a texture into a CPU image (at once or over the next
// frames) and a few capability answers. Each back end implements it; the texture
// assets reach it through IGraphicsTexture.h.

#include "Src/Common/Base/Callable.h"
#include "Src/Diorel/Core/Object.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Core/SceneFrameEntities.h"
#include "Src/Diorel/Graphics/IGraphicsTexture.h"

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

#include <memory>

namespace BV {
class ImageObjC;
}
namespace BV::Graphics {
class INativeTexture;
}
namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Rendering {

// Object is a virtual base: the OpenGL service is also a GL object, itself an Object.
class IGraphics : public virtual Object, public Infrastructure::IUseSceneEvents {
public:
    using ReadCallback = Common::Callable<void(std::shared_ptr<ImageObjC>)>;

    explicit IGraphics(Scene* owner) : scene(owner) {}
    ~IGraphics() override = default;

    virtual bool isDepthStencilTextureSupported() const = 0;
    // 1: core instanced drawing; 2: through an extension; 0: none.
    virtual std::int32_t isDrawInstancedSupported() const = 0;
    virtual std::int32_t getMaxLiquifyPointsHardwareLimit() const = 0;
    virtual std::int32_t getMaxFragmentUniformsCount() const = 0;

    // Draws `texture` (its coordinates through `transform`) into a new image of
    // width x height.
    virtual std::shared_ptr<ImageObjC> read(const Graphics::INativeTexture& texture, std::int32_t width,
                                            std::int32_t height, const glm::mat3& transform,
                                            bool matchSourceColorSpace) = 0;
    // The same, the image handed to the callback on a later frame.
    virtual void readAsync(const Graphics::INativeTexture& texture, std::int32_t width, std::int32_t height,
                           const glm::mat3& transform, bool matchSourceColorSpace, ReadCallback callback) = 0;
    // Draws `from`, clipped by its provider's UV rectangle and through `transform`, over the
    // rectangle of `to` (level 0); both must be loaded ("'from' texture should be loaded",
    // "'to' texture should be loaded", the source first).
    virtual void copyTexture(IGraphicsTexture& from, IGraphicsTexture& to, std::int32_t x, std::int32_t y,
                             std::int32_t width, std::int32_t height, const glm::mat3& transform) = 0;
    // The whole of `to`, through the transform of `from`'s provider.
    virtual void copyTexture(const std::shared_ptr<IGraphicsTexture>& from,
                             const std::shared_ptr<IGraphicsTexture>& to);
    virtual void forceFinishReading() = 0;

    // The texture forms of read and readAsync: "texture cannot be nullptr", "provider cannot be
    // nullptr"; a provider that draws on demand draws first; "texture should be loaded"; then
    // the native forms with the provider's size and transform (readAsync without matching the
    // source's colour space).
    std::shared_ptr<ImageObjC> read(const std::shared_ptr<IGraphicsTexture>& texture, bool matchSourceColorSpace);
    void readAsync(const std::shared_ptr<IGraphicsTexture>& texture, ReadCallback callback);

    void turnOff() override { turnedOff = true; }
    bool isTurnedOff() const { return turnedOff; }
    Scene* getScene() const { return scene; }

protected:
    Scene* scene;
    Infrastructure::SceneEntity registration;
    bool turnedOff = false;
};

}  // namespace BV::Diorel::Rendering
