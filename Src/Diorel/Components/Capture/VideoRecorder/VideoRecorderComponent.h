#pragma once
// Records a texture of the lens into a video file through the host's video codec factory
// and hands the result back to the script as a texture that plays it; the first frame of
// each recording is kept as a JPEG preview. Frames come from the scene once per camera
// frame; the files are finished off the scene's thread and polled on each update.

#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"

namespace BV {
class ImageObjC;
class VideoWriter;
}  // namespace BV

namespace BV::Diorel::Primitives {
class Texture;
}
namespace BV::Diorel::Resources {
class TextureProvider;
}

namespace BV::Diorel::Components {

namespace VideoRecorderLimits {
// How long turning off waits for each file still being finished.
constexpr float TURN_OFF_WAIT_SECONDS = 3.0f;
constexpr int32_t UPDATE_PRIORITY = -1001;
}  // namespace VideoRecorderLimits

class VideoRecorderComponent final : public Component, public Infrastructure::IVideoFrameWriter {
public:
    static constexpr std::string_view typeNameString = "Component.VideoRecorderComponent";
    static int32_t getVisibility() { return 25; }
    // (success, path of the written file)
    using FileResult = std::tuple<bool, std::string>;
    // Success takes the texture playing the result; failure takes nothing.
    using OnSucceedCallback =
        Events::JSStateCallback<Events::EmptyArgNames, void, std::shared_ptr<Primitives::Texture>>;
    using OnFailedCallback = Events::JSStateCallback<Events::EmptyArgNames, void>;

    VideoRecorderComponent();
    explicit VideoRecorderComponent(const BV::uid& id);
    ~VideoRecorderComponent() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    std::string toString() const override;
    void onAwake() override;
    void onUpdate() override { processPendingFutures(0.0f); }
    // Waits for unfinished files; throws "VideoRecorderComponent: Failed to finish writing
    // videos after lens turn off" (nothing posted) when they are not done in time.
    void onTurnOff() override;

    // Throws "Can't change texture while recording".
    void setSourceTexture(const std::shared_ptr<Primitives::Texture>& texture);
    std::weak_ptr<Primitives::Texture> getSourceTexture() const { return source_; }
    // Throws "N\A" outside (0, 1].
    void setTextureScale(float scale);
    float getTextureScale() const { return textureScale_; }

    void startRecording();
    // The scene's once per camera frame.
    bool isWritingEnabled() const override { return isEffectivelyEnabled() && isUserEnabledInHierarchy(); }
    void writeFrame() override;
    void stopRecording(const std::shared_ptr<OnSucceedCallback>& onSuccess,
                       const std::shared_ptr<OnFailedCallback>& onFailure);
    void getPreviewTexture(const std::shared_ptr<OnSucceedCallback>& onSuccess,
                           const std::shared_ptr<OnFailedCallback>& onFailure);
    void cancelRecording();
    bool hasPreviewTexture() const { return previewFuture_.valid(); }
    bool isRecording() const { return writer_ != nullptr; }
    // Answers every request whose files are ready within `timeout` seconds (each wait its
    // own deadline); empties the list once every request is answered.
    void processPendingFutures(float timeout);
    void clearRecordings();
    std::size_t pendingRequestCount() const { return pending_.size(); }

    // Writes the image as a JPEG into the user-data cache folder on the utility pool.
    static std::shared_future<FileResult> saveToFile(const std::shared_ptr<ImageObjC>& image);

    static void bindScript(Scripting::Binder& binder);

private:
    struct PendingRequest {
        std::shared_ptr<OnSucceedCallback> onSuccess;
        std::shared_ptr<OnFailedCallback> onFailure;
        std::shared_ptr<VideoWriter> writer;
        std::future<FileResult> video;
        std::shared_future<FileResult> preview;
        bool done = false;
    };
    // Posts the result of a request whose files are ready.
    void answer(PendingRequest& request);
    std::int32_t scaled(std::uint32_t size) const;

    std::weak_ptr<Primitives::Texture> source_;
    std::shared_ptr<VideoWriter> writer_;
    std::shared_future<FileResult> previewFuture_;
    float textureScale_ = 1.0f;
    std::list<PendingRequest> pending_;
    // The provider that owns the latest preview file, shared by every answer of that preview.
    std::shared_ptr<Resources::TextureProvider> previewProvider_;
    std::string previewProviderPath_;
};

}  // namespace BV::Diorel::Components
