#pragma once
// One mask of a segmentation model as a texture, refreshed once per segmentation result:
// uploaded as the model's mask provider computed it, or refined on the GPU by the guided
// filter with the camera picture as guide (edge-aware, at half the camera's size). The
// model's mask provider is shared through the scene's segmentation system; this provider
// registers its mask there and forwards the lens's post-processing options for it. Without
// a model it stays Idle.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Graphics/IUseRendering.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV {
class ImageBase;
}
namespace BV::Diorel::Infrastructure {
class ISegmentationMasks;
}
namespace BV::Diorel::Primitives {
class SegmentationModel;
class Texture;
}  // namespace BV::Diorel::Primitives
namespace BV::Diorel::Rendering {
class GuidedFilterGrayGPU;
}

namespace BV::Diorel::Resources {

class ProxyTextureProvider;

namespace SegmentationTextureConstants {
// The squared epsilon of the GPU guided filter, for every frame (the lens's epsilon
// option is kept and saved only).
constexpr float GUIDED_FILTER_EPSILON_SQ = 0.005f;
constexpr std::uint32_t GUIDED_FILTER_MIN_WIDTH = 96;
constexpr std::uint32_t GUIDED_FILTER_MIN_HEIGHT = 168;
// The mask whose guided output multiplies rather than smooth-steps.
constexpr std::string_view HAIR_MASK = "hair";
}  // namespace SegmentationTextureConstants

// The lens's post-processing options; an unset one leaves the mask provider's value.
// guidedFilterEnabled only picks the path (it is not passed on); guidedFilterEpsilon is
// kept and saved only.
struct SegmentationTextureOptions {
    std::optional<bool> runSystemAsync;
    std::optional<bool> softMaskEnabled;
    std::optional<bool> guidedFilterEnabled;
    std::optional<double> guidedFilterEpsilon;
    std::optional<bool> cropMaskEnabled;
    std::optional<std::int32_t> improveMaskThresholdLow;
    std::optional<std::int32_t> improveMaskThresholdHigh;
    std::optional<bool> pruneSmallComponentEnabled;
    std::optional<float> smallComponentRatio;
    std::optional<bool> featheringEnabled;
    std::optional<bool> largestComponentOnlyEnabled;
    std::optional<std::int32_t> featherKSize;
    std::optional<float> featherSharpness;
    std::optional<bool> opticalFlowEnabled;
    std::optional<bool> opticalFlowSkippingEnabled;
    std::optional<bool> faceLandmarksPortraitInterpolationEnabled;
    std::optional<float> clampBackgroundToEdgeValuesRow;
    std::optional<float> clampBackgroundToEdgeValuesCol;
    std::optional<bool> maskThresholdOFEnabled;
    std::optional<std::int32_t> maskThresholdOF;
    std::optional<bool> temporalSmoothingOFEnabled;
    std::optional<float> temporalSmoothingOF;
    std::optional<bool> postprocessingOFEnabled;
    std::optional<bool> cutSkyBelowHorizonEnabled;
    std::optional<bool> skyHoleFillingEnabled;
    std::optional<bool> maskPercentageEnabled;
    std::optional<double> binarizeThreshold;
};

class SegmentationTextureProvider final : public TextureProvider, public Rendering::IUseRendering {
public:
    static constexpr std::string_view typeNameString = "Provider.SegmentationTextureProvider";
    static int32_t getVisibility() { return 100; }
    using Options = SegmentationTextureOptions;

    explicit SegmentationTextureProvider(Scene* scene);
    ~SegmentationTextureProvider() override;

    // Another model clears the provider, resets the declared size and loads; null removes it.
    void setModel(const std::shared_ptr<Primitives::SegmentationModel>& model);
    const std::shared_ptr<Primitives::SegmentationModel>& getModel() const { return model_; }
    // One of the model's labels; registered (with the options) at the next load.
    void setSelectedMask(const std::string& name);
    const std::string& getSelectedMask() const { return selectedMask_; }
    const Options& getOptions() const { return options_; }
    // Changes the options; they reach the mask provider at the next load.
    template <typename F>
    void updateOptions(F&& change) {
        change(options_);
        optionsDirty_ = true;
    }
    bool isOptionsDirty() const { return optionsDirty_; }
    bool getUseGuidedFilterWhenAvailable() const { return useGuidedFilterWhenAvailable_; }
    void setUseGuidedFilterWhenAvailable(bool on) { useGuidedFilterWhenAvailable_ = on; }
    bool getUsePropsAutoMode() const { return usePropsAutoMode_; }
    // Whether render refines the mask with the GPU guided filter.
    bool isGuidedFilterAvailable() const;

    // The model's labels as the mask provider reports them; the queries on the selected
    // mask. All fail "Segmentation model is not initialized" without a mask provider.
    std::vector<std::string> getSupportedMasks() const;
    float getMaskPercentage() const;
    bool isPointInMask(const glm::vec3& point) const;
    glm::vec2 getCentroid() const;

    // After every tracking update: declares the size and format the next render draws.
    void updateResolution();
    void render(Rendering::IRenderer& renderer) override;
    void markActive() override;

    void load(LoadHint hint) override;
    void clear() override;
    LoadStatus getLoadStatus() const override;
    Graphics::INativeTexture* acquireInternal() override { return outputTexture_.get(); }
    const glm::mat3& getTransform() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    std::string_view getTypeName() const override { return typeNameString; }

    const std::shared_ptr<Infrastructure::ISegmentationMasks>& getMaskProvider() const { return maskProvider_; }
    const std::shared_ptr<Graphics::INativeTexture>& getOutputTexture() const { return outputTexture_; }
    const std::shared_ptr<Graphics::INativeTexture>& getMaskTexture() const { return maskTexture_; }
    Rendering::GuidedFilterGrayGPU* getGuidedFilter() const { return guidedFilter_.get(); }

    static void bindScript(Scripting::Binder& binder);

private:
    // Unregisters its name from the provider's mask provider of the moment.
    class MaskRegistration {
    public:
        MaskRegistration(SegmentationTextureProvider& owner, std::string name)
            : owner_(owner), name_(std::move(name)) {}
        ~MaskRegistration();
        const std::string& name() const { return name_; }

    private:
        SegmentationTextureProvider& owner_;
        std::string name_;
    };
    struct GPUGuidedFilterCaches {
        std::shared_ptr<Primitives::Texture> maskTextureObject;
        std::shared_ptr<Primitives::Texture> cameraTextureObject;
        std::shared_ptr<ProxyTextureProvider> maskProxy;
    };

    // Script setters kept for lenses written against the mask provider's own filter: they
    // change nothing (the pre-threshold switch comes as a number).
    static void noopIntFunction(SegmentationTextureProvider&, std::int32_t) {}
    static void noopBoolFunction(SegmentationTextureProvider&, std::int32_t) {}
    // Makes `texture` a script texture over `provider` once; a made one is kept.
    void touchTextureWithProvider(std::shared_ptr<Primitives::Texture>& texture,
                                  const std::shared_ptr<TextureProvider>& provider);
    Infrastructure::ISegmentationMasks& requireMaskProvider() const;
    void syncProperties();
    // The mask as drawn: doubled for a stereo layout.
    std::shared_ptr<ImageBase> currentMaskImage() const;
    void renderGuided(Rendering::IRenderer& renderer, const ImageBase& mask);
    void updateTexture(std::shared_ptr<Graphics::INativeTexture>& slot, const ImageBase& image);
    // Half the camera picture's size; zero without a camera texture.
    std::pair<std::uint32_t, std::uint32_t> guidedOutputSize();

    std::shared_ptr<Primitives::SegmentationModel> model_;
    std::string selectedMask_;
    std::shared_ptr<Infrastructure::ISegmentationMasks> maskProvider_;
    std::unique_ptr<MaskRegistration> maskRegistration_;
    std::int32_t lastSegmentationUpdate_ = 0;
    std::shared_ptr<Graphics::INativeTexture> maskTexture_;
    Infrastructure::SceneEntity entityRegistration_;
    std::unique_ptr<Rendering::GuidedFilterGrayGPU> guidedFilter_;
    std::shared_ptr<GPUGuidedFilterCaches> guidedFilterCaches_;
    std::shared_ptr<Graphics::INativeTexture> outputTexture_;
    bool usePropsAutoMode_ = false;
    bool useGuidedFilterWhenAvailable_ = false;
    bool optionsDirty_ = false;
    Options options_;
    std::vector<std::string> supportedMasks_;
    glm::mat3 transform_{1.0f};
};

}  // namespace BV::Diorel::Resources
