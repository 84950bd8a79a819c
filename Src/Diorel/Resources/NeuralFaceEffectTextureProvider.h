#pragma once
// The faces of a picture restyled by neural face effects, as a texture. A lens script hands
// in a picture, has its faces found, registers effects from binary assets, picks one per face
// and composites; the next load uploads the finished picture. Work runs on the script's
// thread (Sync) or on a worker (Async); results reach scripts only as queued callbacks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Tracking/Parameters/TrackerOptions.h"

namespace BV::Diorel::Primitives {
class BinAsset;
class Texture;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Events {
struct EmptyArgNames;
template <typename ArgNames, typename Result, typename... Args>
class JSStateCallback;
}  // namespace BV::Diorel::Events
namespace BV::Diorel::Resources {

enum class ProcessingMode : std::int32_t { Sync = 0, Async = 1 };

namespace NeuralFaceEffectConstants {
constexpr std::int32_t MAX_FACES = 128;
constexpr std::int32_t FAST_TRACKING = 1;
constexpr std::int32_t PRECISE_TRACKING = 0;
constexpr std::size_t LANDMARK_COUNT = 68;
}  // namespace NeuralFaceEffectConstants

class NeuralFaceEffectTextureProvider final : public TextureProvider {
public:
    static constexpr std::string_view typeNameString = "Provider.NeuralFaceEffectTextureProvider";
    static int32_t getVisibility() { return 25; }
    using Callback = Events::JSStateCallback<Events::EmptyArgNames, void>;
    using LandmarksCallback = Events::JSStateCallback<Events::EmptyArgNames, void, std::vector<float>>;

    explicit NeuralFaceEffectTextureProvider(Scene* scene);
    ~NeuralFaceEffectTextureProvider() override;

    // An RGBA texture, read back at once.
    void setInput(const std::shared_ptr<Primitives::Texture>& texture);
    void setProcessingMode(ProcessingMode mode);
    ProcessingMode getProcessingMode() const;
    void setFaceTrackingMode(Tracking::TrackingMode) {}
    Tracking::TrackingMode getFaceTrackingMode() const { return NeuralFaceEffectConstants::FAST_TRACKING; }
    // 0..128, else "Face count is out of range"; only ever raises the tracker's limit.
    void setNumberOfFacesToTrack(std::int32_t count);
    std::int32_t getNumberOfFacesToTrack() const;

    void trackFaces(std::shared_ptr<Callback> onFinished);
    // (left, top, width, height) normalised, one per face of the last face tracking.
    std::vector<glm::vec4> getTrackedFaceBoundingBoxes() const;
    // 136 numbers (x, y of 68 landmarks, normalised) of the face found again on the finished
    // picture; none when that face is not found.
    void computeResultingPlainFaceLandmarks(std::int32_t faceIndex, std::shared_ptr<LandmarksCallback> callback);
    void registerEffect(const std::string& name, const std::shared_ptr<Primitives::BinAsset>& asset);
    void unregisterEffect(const std::string& name);
    void applyEffect(std::int32_t faceIndex, const std::string& name);
    void removeEffect(std::int32_t faceIndex);
    void process(std::shared_ptr<Callback> onFinished);

    void clear() override;
    void load(LoadHint hint) override;
    LoadStatus getLoadStatus() const override;
    Graphics::INativeTexture* acquireInternal() override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    std::string_view getTypeName() const override { return typeNameString; }
    // "NeuralFaceEffectTextureProvider numberOfFaces: N, processingMode: M, faceTrackingMode: Fast".
    std::string toString() const override;

    // The enums "ProcessingMode", "FaceTrackingMode", "FaceCount" and the class.
    static void bindScript(Scripting::Binder& binder);

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace BV::Diorel::Resources
