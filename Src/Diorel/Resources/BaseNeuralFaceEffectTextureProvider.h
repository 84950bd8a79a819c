#pragma once
// The input picture with a neural face effect applied to its first tracked face. Each
// frame the face region is cropped upright to the model's size on the GPU, read back, run
// through the effect (with the named side inputs scripts set), and the effect image (and
// its optional warp field) is drawn back onto a full-size copy of the input. Without a
// face, while paused, it hands out the input itself; before the first processed frame a
// predefined texture. The model may load on a worker thread of its own.

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <opencv2/core/mat.hpp>

#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Rendering/Effects/TextureProcessGPU.h"
#include "Src/Diorel/Graphics/IUseRendering.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV {
class ImageBase;
class ResourceFileFactory;
}  // namespace BV
namespace BV::Threading {
class ThreadPool;
}
namespace BV::Diorel::Primitives {
class BinAsset;
class Texture;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Resources {

namespace BaseNeuralFaceEffectConstants {
constexpr const char* MODEL_NAME = "mainModel";
constexpr std::uint32_t FACE_TRACKING_REQUIREMENT = 0x1;
// Index 54 (a mouth corner) is the highest landmark the region reads.
constexpr std::size_t MIN_LANDMARKS = 55;
constexpr std::size_t TEXTURE_SCALE_COUNT = 4;
constexpr std::size_t MAX_FEATURE_VALUES = 512;
}  // namespace BaseNeuralFaceEffectConstants

class BaseNeuralFaceEffectTextureProvider final : public TextureProvider,
                                                  public Infrastructure::IUseTracking,
                                                  public Rendering::IUseRendering {
public:
    static constexpr const char* typeNameString = "Provider.BaseNeuralFaceEffectTextureProvider";
    static int32_t getVisibility() { return 25; }
    using Callback = std::function<void()>;

    struct Config {
        cv::Size inputSize{256, 256};
        float texturePosition = 0.0f;
        std::vector<float> textureScale;
    };

    explicit BaseNeuralFaceEffectTextureProvider(Scene* scene);
    ~BaseNeuralFaceEffectTextureProvider() override;

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }

    void setInput(std::shared_ptr<Primitives::Texture> texture) { input_ = std::move(texture); }
    const std::shared_ptr<Primitives::Texture>& getInput() const { return input_; }
    // Loads the model (null unloads and clears); "N\A" without a binary file or an input.
    void setModel(const std::shared_ptr<Primitives::BinAsset>& asset);
    const std::shared_ptr<Primitives::BinAsset>& getModel() const { return model_; }
    void setPaused(bool paused) { paused_ = paused; }
    bool getPaused() const { return paused_; }
    void setAsyncLoad(bool async);
    bool getAsyncLoad() const { return asyncLoad_; }
    void setLoadingFinishedCallback(std::shared_ptr<Callback> callback) {
        loadingFinishedCallback_ = std::move(callback);
    }
    // Null values remove the feature; otherwise a 1 x 1 float image of `count` channels.
    void setTypedArray(const std::string& name, const float* values, std::size_t count);
    // Null removes the feature; otherwise the texture's pixels as BGR floats in 0..1.
    void setTexture(const std::string& name, const std::shared_ptr<Primitives::Texture>& texture);
    const std::map<std::string, cv::Mat>& getFeatures() const { return features_; }

    // True once the model may be used; takes an asynchronous load's result (rethrowing
    // its failure once) and then tells the script.
    bool checkLoadingFinished();
    // Sets the rotation and the region's corners (image pixels) from the face's landmarks.
    void calculateROIandRotationAngle(const std::vector<glm::vec2>& points, float faceScale);
    float getRotationAngle() const { return rotationAngle_; }
    const Rendering::QuadCorners& getRoiCorners() const { return roiCorners_; }
    const glm::mat3& getCropTransform() const { return cropTransform_; }
    const Config& getConfig() const { return *config_; }
    bool isFaceFound() const { return faceFound_; }
    const std::shared_ptr<Primitives::Texture>& getCropTexture() const { return cropTexture_; }
    const std::shared_ptr<Primitives::Texture>& getOutputTexture() const { return outputTexture_; }

    uint32_t getTrackingRequirement() const override {
        return BaseNeuralFaceEffectConstants::FACE_TRACKING_REQUIREMENT;
    }
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;
    void render(Rendering::IRenderer& renderer) override;

    void load(LoadHint) override {}
    void clear() override;
    Graphics::INativeTexture* acquireInternal() override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;

    void loadNN(const std::shared_ptr<Primitives::BinAsset>& asset, bool async);
    // The worker pool, made on first use.
    std::shared_ptr<Threading::ThreadPool> getThreadPool();
    bool canRender(const Rendering::IRenderer* renderer) const;
    void postProcessWarp(Rendering::IRenderer& renderer);

    static void bindScript(Scripting::Binder& binder);

    class Impl;

private:
    void makeRenderTargets(std::uint32_t width, std::uint32_t height);
    void notifyLoaded();

    std::shared_ptr<Config> config_;
    std::shared_ptr<Impl> effect_;
    Rendering::ScreenTextureProcessGPU cropPass_;
    std::shared_ptr<Primitives::Texture> input_;
    std::shared_ptr<Primitives::Texture> outputTexture_;
    std::shared_ptr<Primitives::Texture> cropTexture_;
    std::shared_ptr<Primitives::Texture> warpTexture_;
    std::shared_ptr<Primitives::Texture> floatResultTexture_;
    std::map<std::string, cv::Mat> features_;
    std::shared_ptr<Primitives::BinAsset> model_;
    cv::Mat resultImage_;
    cv::Mat warpField_;
    std::int32_t faceIndex_ = 0;
    float rotationAngle_ = 0.0f;
    Rendering::QuadCorners roiCorners_{};
    glm::mat3 cropTransform_{1.0f};
    bool faceFound_ = false;
    bool paused_ = false;
    std::shared_ptr<Graphics::INativeTexture> outputTarget_;
    std::shared_ptr<Graphics::INativeTexture> cropTarget_;
    std::shared_ptr<Graphics::INativeTexture> warpTarget_;
    std::shared_ptr<Graphics::INativeTexture> floatResultTarget_;
    std::shared_ptr<Callback> loadingFinishedCallback_;
    std::shared_ptr<Threading::ThreadPool> workerPool_;
    bool asyncLoad_ = false;
    bool loadingFinished_ = false;
    std::shared_ptr<ResourceFileFactory> modelFileFactory_;
    std::shared_ptr<ImageBase> lastCropImage_;
    // One completion per load: a later load never sees an earlier one finish.
    std::future<void> loadingFuture_;
    Infrastructure::SceneEntity renderingRegistration_;
};

}  // namespace BV::Diorel::Resources
