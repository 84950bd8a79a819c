#pragma once
// The texture provider of a camera's depth-stencil target. It owns the renderer's
// depth-stencil render target (D24S8), keeps its size (fixed or following the camera),
// its mipmap switch, an input texture that starts the pass's depth, and the depth-clear
// settings a lens stores; the renderer records here the depth terms of the projection
// of the last camera that rendered into it.

#include "Src/Common/Geometry/Size.h"
#include "Src/Diorel/Rendering/CameraEnums.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Core/Replay/Replay.h"
#include "Src/Diorel/Rendering/BaseRenderTargetProvider.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Resources {

class DepthStencilRenderTargetProvider final : public Rendering::BaseRenderTargetProvider {
public:
    static constexpr const char* typeNameString = "Provider.DepthStencilRenderTargetProvider";
    static int32_t getVisibility() { return 25; }
    enum class OutputResolution : std::uint8_t { Custom = 0, Camera = 1 };
    using DepthClearOption = Components::DepthClearOption;

    explicit DepthStencilRenderTargetProvider(Scene* scene);
    ~DepthStencilRenderTargetProvider() override;

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || name == "TextureProvider" || name == "Provider" || name == "ScriptObject";
    }
    std::string toString() const override { return "DepthStencilRenderTargetProvider"; }
    // A size past the back end's maximum is refused ("Wrong camera texture width." / "...height.").
    void read(Serialization::IDeserializationContext* context) override;
    // Fails for a depth clear option out of range.
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;

    // The render target, created on first use and given the size, mipmap switch and format.
    Rendering::ForwardRendererRenderTarget* getRenderTarget() override;

    // "Wrong camera texture width." / "...height." for 0 or past the back end's maximum.
    void setResolution(const Size<unsigned>& resolution);
    const Size<unsigned>& getResolution() const { return resolution_; }
    glm::vec2 getResolutionScriptBinding() const {
        return {static_cast<float>(resolution_.width), static_cast<float>(resolution_.height)};
    }
    void setResolutionScriptBinding(const glm::vec2& resolution);
    // Only D24S8: any other format is refused with a warning.
    void setTextureFormat(Format format);

    OutputResolution getOutputResolution() const { return outputResolution_; }
    void setOutputResolution(OutputResolution mode) { outputResolution_ = mode; }
    DepthClearOption getDepthClearOption() const { return depthClearOption_; }
    void setDepthClearOption(DepthClearOption option) { depthClearOption_ = option; }
    float getClearDepth() const { return clearDepth_; }
    void setClearDepth(float depth) { clearDepth_ = depth; }

    // Elements [2][2] and [3][2] of the projection of the last camera that rendered here.
    const glm::vec2& getProjectionTerms() const { return projectionTerms_; }
    void setProjectionTerms(const glm::vec2& terms) { projectionTerms_ = terms; }

    static void bindScript(Scripting::Binder& binder);

    // Replay: the settings of each provider in a compact record (nothing records or plays
    // back a frame yet; these are the provider's side of it).
    std::int32_t getReplayResourceKind() const override { return 17; }
    void markReplayResources(ReplayResourceRegistry*) const override { replaySlot_ = NO_REPLAY_UID; }
    struct ReplayEntry {
        std::uint8_t enableMipmaps = 0;  // bit 0
        std::uint8_t formatFlag = 0;     // 1: D24_UNORM_S8_UINT
        std::uint8_t outputResolution = 0;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        std::uint8_t depthClearOption = 0;
        float clearDepth = 1.0f;
        std::uint8_t spareFlag0 = 0;
        std::uint8_t spareFlag1 = 0;
        std::uint16_t replaySlot = NO_REPLAY_UID;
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
    // Providers made here have no scene.
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<DepthStencilRenderTargetProvider>>& providers,
                                          ReplayResourceLoader& loader);

private:
    OutputResolution outputResolution_ = OutputResolution::Custom;
    DepthClearOption depthClearOption_ = DepthClearOption::None;
    float clearDepth_ = 1.0f;
    glm::vec2 projectionTerms_{0.0f};
    // Carried through replay records only.
    std::uint8_t spareFlags_[2] = {0, 0};
    std::unique_ptr<Infrastructure::SceneEntity> sceneEntity_;
    mutable std::uint16_t replaySlot_ = NO_REPLAY_UID;
};

}  // namespace BV::Diorel::Resources
