#pragma once
// A lens video played into a texture. The stream (the engine's WebP stream or the
// host's player) is asked for its current frame once per scene render; a default
// texture provider stands in until the first frame. Scripts play, pause, resume and stop
// it and hear when it is ready and when it has finished. A video can start itself the
// first time it is drawn, and stops itself when not drawn for two frames, to go on with
// the plays it had left when drawn again.

#include <functional>
#include <memory>

#include "Src/Common/Video/VideoStream.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Graphics/IUseRendering.h"
#include "Src/Diorel/Primitives/FileOwner.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV::Diorel::Events {
struct EmptyArgNames;
template <typename ArgNames, typename Result, typename... Args>
class JSStateCallback;
}  // namespace BV::Diorel::Events

namespace BV::Diorel::Resources {

enum class VideoTextureProviderStatus : int32_t { Stopped = 0, Preparing = 1, Playing = 2, Paused = 3 };

class VideoTextureProvider final : public TextureProvider,
                                   public FileOwner,
                                   public Rendering::IUseRendering,
                                   public Infrastructure::IUseSceneEvents {
public:
    static constexpr const char* typeNameString = "Provider.VideoTextureProvider";
    static int32_t getVisibility() { return 100; }
    using Status = VideoTextureProviderStatus;
    // A script function runs at the scene's next callback pass, never inside the frame.
    using Callback = std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void>>;

    VideoTextureProvider(Scene* scene, const IO::FileInfo& info, std::shared_ptr<TextureProvider> defaultTexture,
                         bool sceneEvents);
    // A file of the lens.
    VideoTextureProvider(Scene* scene, const std::string& path, std::shared_ptr<TextureProvider> defaultTexture);
    explicit VideoTextureProvider(Scene* scene);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    int32_t getReplayResourceKind() const override { return 22; }
    // A video is never recorded for replay: marking only resets the marker.
    void markReplayResources(ReplayResourceRegistry*) const override { replayMarker_ = REPLAY_MARKER_UNSET; }
    std::uint16_t replayMarker() const { return replayMarker_; }
    std::string toString() const override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // Acquiring with loading marks the texture drawn and starts or resumes playback.
    void load(LoadHint hint) override;
    LoadStatus getLoadStatus() const override { return LoadStatus::Loaded; }
    Graphics::INativeTexture* acquireInternal() override;
    void clear() override;
    void visit(IResourceProviderVisitor* visitor) override;

    // The frame pump, once per scene render.
    void render(Rendering::IRenderer&) override { pullFrame(); }
    void pullFrame();
    // The idle stop, once per scene update.
    void update() override;
    void turnOff() override;

    // A play count of 0 throws "Play count should be non-zero"; a negative one loops.
    void play(int32_t playCount) { playInternal(playCount, 0.0f); }
    void playInternal(int32_t playCount, float startSeconds);
    void pause();
    void resume();
    void stop();
    void setVolume(float volume);
    float getVolume() const;
    int32_t getCurrentPlayCount() const;
    bool isReady() const;
    Status getStatus() const { return status_; }
    int32_t getAutomaticPlayCount() const { return automaticPlayCount_; }
    void setAutomaticPlayCount(int32_t count);
    void setOnReady(Callback callback) { onReady_ = std::move(callback); }
    void setOnPlaybackFinishedCallback(Callback callback) { onPlaybackFinished_ = std::move(callback); }
    const std::shared_ptr<TextureProvider>& getDefaultTextureProvider() const { return defaultTextureProvider_; }
    // Another file stops playback first.
    void setFileInfo(const IO::FileInfo& info);
    void invokeOnReadyCallback();

    static void bindScript(Scripting::Binder& binder);

private:
    void loadStream(float startSeconds);
    void stopStep();
    static void call(const Callback& callback);

    bool autoplayStarted_ = false;
    bool looping_ = false;
    float volume_ = 0.0f;
    int32_t playCountTarget_ = 0;
    int32_t automaticPlayCount_ = 0;
    Status status_ = Status::Stopped;
    Callback onPlaybackFinished_;
    Callback onReady_;
    std::unique_ptr<VideoStream> stream_;
    std::shared_ptr<Graphics::INativeTexture> currentFrame_;
    std::shared_ptr<TextureProvider> defaultTextureProvider_;
    Infrastructure::SceneEntity registration_;
    int32_t framesSinceLoad_ = 0;
    int32_t framesRendered_ = 0;
    int32_t remainingPlayCount_ = 0;
    static constexpr std::uint16_t REPLAY_MARKER_UNSET = 0xFFFF;
    mutable std::uint16_t replayMarker_ = REPLAY_MARKER_UNSET;
};

}  // namespace BV::Diorel::Resources
