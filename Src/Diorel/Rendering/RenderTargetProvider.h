#pragma once
// The texture provider whose texture a camera renders into. It owns the
// renderer's render target, creates it on first need and keeps it configured
// with its resolution, format and mipmap switch, and carries the settings the
// renderer reads when a camera draws into it (MSAA, FXAA, depth, clears, input).

#include "Src/Common/Geometry/Size.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Core/Replay/Replay.h"
#include "Src/Diorel/Rendering/BaseRenderTargetProvider.h"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace BV::Diorel {
class Component;
}
namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Resources {

class RenderTargetProvider final : public Rendering::BaseRenderTargetProvider {
public:
    static constexpr const char* typeNameString = "Provider.RenderTargetProvider";
    static int32_t getVisibility() { return 100; }
    enum class OutputResolution : std::uint8_t { Camera = 0, Custom = 1, Screen = 2 };
    enum class MSAAStrategy : std::uint32_t { Default = 0, OnlyWhenRequired = 1 };
    enum class DepthBufferUsage : std::uint32_t { Auto = 0, ForceOff = 1, ForceOn = 2 };
    enum class ClearColorOption : std::uint8_t {
        None = 0,
        Background = 1,
        CustomColor = 2,
        CustomTexture = 3,
        EnableLegacy = 4
    };

    explicit RenderTargetProvider(Scene* scene);
    ~RenderTargetProvider() override;

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || name == "TextureProvider" || name == "Provider" || name == "ScriptObject";
    }
    std::string toString() const override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;

    // The render target, created and configured on demand.
    Rendering::ForwardRendererRenderTarget* getRenderTarget() override;
    // Draws into the caller's texture (Screen); an empty one returns to Custom.
    void setOutputTarget(std::shared_ptr<Graphics::INativeTexture> texture);

    // "Wrong camera texture width." / "...height." for 0 or past the back end's maximum.
    void setResolution(const Size<unsigned>& resolution);
    Size<unsigned> getResolution() const;
    void setResolutionVec(const glm::vec2& resolution);
    glm::vec2 getResolutionVec() const;
    // "[RenderTargetProvider] setTextureFormat - not renderable format" outside the renderable set.
    void setTextureFormat(Format format);

    bool useFXAA() const { return useFxaa_; }
    void setUseFXAA(bool value) { useFxaa_ = value; }
    bool useMSAA() const { return useMsaa_; }
    void setUseMSAA(bool value) { useMsaa_ = value; }
    MSAAStrategy getMSAAStrategy() const { return msaaStrategy_; }
    void setMSAAStrategy(MSAAStrategy value) { msaaStrategy_ = value; }
    DepthBufferUsage getDepthBufferUsage() const { return depthBufferUsage_; }
    void setDepthBufferUsage(DepthBufferUsage value) { depthBufferUsage_ = value; }
    ClearColorOption getClearColorOption() const { return clearColorOption_; }
    void setClearColorOption(ClearColorOption option) { clearColorOption_ = option; }
    bool getEnableClearDepth() const { return clearDepth_; }
    void setEnableClearDepth(bool value) { clearDepth_ = value; }
    const glm::vec4& getClearColor() const { return clearColor_; }
    void setClearColor(const glm::vec4& colour) { clearColor_ = colour; }
    OutputResolution getOutputResolution() const { return outputResolution_; }
    void setOutputResolution(OutputResolution mode) { outputResolution_ = mode; }
    // Hands the input texture over, so that a scene going away can release it last.
    std::shared_ptr<Primitives::Texture> takeInputTexture() { return std::move(inputTexture_); }
    // The camera rendering into this target; empty once it is gone.
    std::shared_ptr<Component> getCamera() const { return camera_.lock(); }
    void setCamera(const std::shared_ptr<Component>& camera) { camera_ = camera; }

    bool useScreenResolution() const { return outputResolution_ == OutputResolution::Camera; }
    void setUseScreenResolution(bool value) {
        outputResolution_ = value ? OutputResolution::Camera : OutputResolution::Custom;
    }
    bool getEnableClearColorLegacy() const { return clearColorOption_ != ClearColorOption::None; }
    void setEnableClearColorLegacy(bool value) {
        clearColorOption_ = value ? ClearColorOption::EnableLegacy : ClearColorOption::None;
    }

    // Names of the clear colour options as scene files store them.
    static const std::map<std::string_view, std::int32_t>& clearColorOptionToType();

    static void bindScript(Scripting::Binder& binder);

    // Replay: the settings of each provider in a compact record (nothing records or plays
    // back a frame yet; these are the provider's side of it).
    std::int32_t getReplayResourceKind() const override { return 16; }
    void markReplayResources(ReplayResourceRegistry*) const override { replaySlot_ = NO_REPLAY_UID; }
    struct ReplayEntry {
        // Bit 0 MSAA, 1 only when required, 2 FXAA, 3 clear depth, 4 mipmaps, 5 depth forced
        // off, 6 depth forced on.
        std::uint8_t flags = 0;
        std::uint8_t formatFlag = 0;  // 1: R8G8B8A8_UNORM
        std::uint8_t outputResolution = 1;
        std::uint8_t clearColorOption = 0;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        std::uint16_t replaySlot = NO_REPLAY_UID;
        glm::vec4 clearColor{0.0f};
        static inline std::uint8_t kReplayPrimitiveType = 0;
        static void registerSchema(ReplayReflect& reflect);
    };
    struct ReplayTable {
        std::vector<ReplayEntry> entries;
        static inline std::uint8_t kReplayPrimitiveType = 0;
        static void registerSchema(ReplayReflect& reflect);
    };
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    // Providers made here have no scene; a record of another format than R8G8B8A8_UNORM
    // fails with the format message once the other settings are in.
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<RenderTargetProvider>>& providers,
                                          ReplayResourceLoader& loader);

private:
    OutputResolution outputResolution_ = OutputResolution::Custom;
    bool useMsaa_ = true;
    bool useFxaa_ = true;
    ClearColorOption clearColorOption_ = ClearColorOption::Background;
    bool clearDepth_ = true;
    glm::vec4 clearColor_{0.0f, 0.0f, 0.0f, 1.0f};
    MSAAStrategy msaaStrategy_ = MSAAStrategy::Default;
    DepthBufferUsage depthBufferUsage_ = DepthBufferUsage::Auto;
    std::weak_ptr<Component> camera_;
    std::unique_ptr<Infrastructure::SceneEntity> sceneEntity_;
    mutable std::uint16_t replaySlot_ = NO_REPLAY_UID;
};

// A provider for the scene in one shared allocation: the shadow map of a light, and the
// providers a replay restores.
inline std::shared_ptr<RenderTargetProvider> makeSharedRenderTargetProvider(Scene* scene) {
    return std::make_shared<RenderTargetProvider>(scene);
}

}  // namespace BV::Diorel::Resources
