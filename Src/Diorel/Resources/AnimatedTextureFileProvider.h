#pragma once
// Flip-book textures: the picture is one frame out of a list cut from one or more page
// images, each page an ordinary file texture. Frames, pages and named animation groups
// come from a description file read on first use (a packed atlas ".lensanim" in JSON, or
// a grid description of any other extension) unless the scene record carries them. A
// tween player gives the time and a key-framed integer track turns it into a frame of
// the current group; each acquire advances to the frame due, chains to its page and
// publishes the transform and clipping that cut the frame out of the page.

#include <functional>
#include <map>
#include <span>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "Src/Diorel/Primitives/AnimationTrackKeyFramed.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Core/Tweens/Player.h"

namespace BV::Diorel::Events {
struct EmptyArgNames;
template <typename ArgNames, typename Result, typename... Args>
class JSStateCallback;
}  // namespace BV::Diorel::Events

namespace BV::Diorel::Resources {

class AnimatedTextureFileProvider final : public TextureProvider, public Tweens::IPlayerDelegate {
public:
    static constexpr const char* typeNameString = "Provider.AnimatedTextureFileProvider";
    static int32_t getVisibility() { return 100; }
    using Track = Primitives::IntStepAnimationTrackKeyFramed;
    using Key = Tweens::TimeValue<int32_t>;
    // Handed the provider when the player finishes; a script function runs at the scene's next
    // callback pass, not inside the frame advance.
    using FinishCallback = std::shared_ptr<
        Events::JSStateCallback<Events::EmptyArgNames, void, std::shared_ptr<AnimatedTextureFileProvider>>>;

    struct SpriteFrame {
        bool rotated = false;
        glm::vec4 samplingRect{0.0f};  // x, y, width, height in page pixels, y from the top
        glm::vec4 clippingRect{0.0f};  // left, top, right, bottom in the untrimmed frame
        glm::vec2 untrimmedSize{0.0f};
        int32_t textureId = 99999;
        int32_t indexInGroup = 99999;
        std::string fileName;
        std::string animationName;
    };
    struct FrameDescriptor {
        int32_t frameIndex = 0;
        int32_t cycle = 0;
        int32_t previousCycle = 0;
        bool finished = false;
        bool finishedNow = false;
    };

    explicit AnimatedTextureFileProvider(Scene* scene);
    AnimatedTextureFileProvider(Scene* scene, const std::string& fileName);
    ~AnimatedTextureFileProvider() override;

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    int32_t getReplayResourceKind() const override { return 11; }
    std::string toString() const override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void clear() override;
    void visit(IResourceProviderVisitor* visitor) override;
    LoadStatus getLoadStatus() const override;
    Graphics::INativeTexture* acquireInternal() override { return nullptr; }
    // Loads the description once, advances to the frame due and chains to its page.
    void load(LoadHint hint) override;
    const glm::mat3& getTransform() override;
    float getAspect() override;
    uint32_t getWidth() override;
    uint32_t getHeight() override;
    glm::vec4 getUvClippingMinMax() const override;
    bool isUvMinMaxEnabled() const override { return true; }

    void onFinished() override;
    // Hands the finish callback, when set, a shared reference to this provider.
    void runCallback();
    void onCycleFinished() override {}
    void onHalfCycleFinished() override {}

    // Playback; each takes effect at once and shows at the next load.
    void play(int32_t cycles, float offset);
    void playFromFrame(int32_t frameIndex, int32_t cycles);
    void pauseAtFrame(int32_t frameIndex);
    void pause();
    void resume();
    void stop();
    bool isPlaying() const { return player_->isPlaying(); }
    bool isPaused() const { return player_->isPaused(); }
    bool isFinished() const { return player_->isFinished(); }
    void setReversed(bool reversed);
    bool isReversed() const { return player_->isReversed(); }
    void setPingPong(bool pingPong);
    bool isPingPong() const { return player_->isReversing(); }
    void setAutoplay(bool autoplay);
    bool isAutoplay() const { return isAutoplay_; }
    int32_t getFramesCount();
    int32_t getCurrentPlayingFrame();
    // "The data is not loaded" before the description is loaded.
    float getDuration() const;
    float getDurationDeprecated();
    void setDuration(float seconds);
    void setKeyframes(std::vector<Key> keys);
    static void fixupFirstKey(std::vector<Key>& keys);
    const std::vector<Key>& getKeyframes() const { return track_->getTimeValues(); }
    // An empty track throws "Cannot set null animation track.".
    void setAnimationTrack(std::shared_ptr<Track> track);
    const std::shared_ptr<Track>& getAnimationTrack() const { return track_; }
    float getTimeForFrame(int32_t frameIndex) const;

    // Groups: "Animation group does not exist" for a name that is none.
    void setCurrentSequenceName(const std::string& name);
    std::string getCurrentSequenceName() const;
    const std::vector<int32_t>& getSequence(const std::string& name) const;
    std::vector<std::string> getAllAnimationGroups() const;
    std::vector<std::string> getAnimationGroupFilenames(const std::string& name) const;
    void useFrameByName(const std::string& name);

    void setOnFinish(FinishCallback callback);
    // A second provider over the same description, pages and tracks, stopped.
    std::shared_ptr<AnimatedTextureFileProvider> clone();

    void setFileInfo(const IO::FileInfo& info);
    const IO::FileInfo& getFilename() const { return fileInfo_; }
    const std::vector<SpriteFrame>& getFrames() const { return frames_; }
    const std::map<std::string, std::vector<int32_t>>& getAnimationGroups() const { return groups_; }
    const std::vector<std::shared_ptr<FileTextureProvider>>& getFileTextureProviders() const {
        return fileTextureProviders_;
    }
    const FrameDescriptor& getFrameDescriptor() const { return frameDescriptor_; }
    // The current frame's index in the frame list; -1 while the current group has no frame.
    int32_t getFrameSamplingIndex() const;
    // The current frame's page (page 0 for a page index out of range); null without frame or page.
    std::shared_ptr<FileTextureProvider> getTextureProvider() const;
    // The frames of the current group; std::out_of_range when its name is not a group.
    const std::vector<int32_t>& getCurrentSequence() const {
        return currentGroup_ ? *currentGroup_ : groups_.at(currentSequenceName_);
    }
    // Points the current group at the list the current sequence name names (at none
    // when it names no group), so that the per-frame path does not search the groups.
    void setCurrentSequence();
    // The frame's scale and offset in its page: (scaleU, scaleV, offsetU, offsetV).
    glm::vec4 getTextureTransform() const;
    bool isAtlasLoaded() const { return atlasLoaded_; }

    static void bindScript(Scripting::Binder& binder);

    // The replay record: a provider's slot and its current frame's geometry.
    void markReplayResources(ReplayResourceRegistry*) const override { replaySlot_ = -1; }
    struct ReplayEntry {
        int16_t replaySlot = -1;
        bool rotated = false;
        glm::vec4 samplingRect{0.0f};
        glm::vec4 clippingRect{0.0f};
        glm::vec2 untrimmedSize{0.0f};
        static void registerSchema(ReplayReflect& reflect);
    };
    using ReplayTable = Diorel::ReplayTable<AnimatedTextureFileProvider, ReplayEntry>;
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources);
    // Empty slots get proxies of one frame and one page slot that never load.
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<AnimatedTextureFileProvider>>& providers);

private:
    void initAnimationTrack();
    void readFramesLegacy(Serialization::IDeserializationContext* context);
    void readFrames(Serialization::IDeserializationContext* context);
    void loadAtlasInfo();
    void loadFromTexturePackerFile(const IO::FileInfo& info);
    void loadFromFileT3D(const IO::FileInfo& info);
    // Every group index names a frame and there is a group and a page: else the load fails.
    void checkDescription() const;
    void fixCurrentGroup();
    void updateTrack();
    void setCorrectLastFrame();
    void nextFrame();
    void restartEndless();
    std::shared_ptr<FileTextureProvider> newPage();
    // Null while the current group has no frame.
    const SpriteFrame* currentFrame() const;
    const std::vector<int32_t>* currentGroup() const;
    FileTextureProvider* pageOf(const SpriteFrame& frame) const;
    int32_t currentGroupCount() const;

    bool atlasLoaded_ = false;
    bool replayProxy_ = false;
    mutable int16_t replaySlot_ = -1;
    bool loadFailed_ = false;
    bool isAutoplay_ = false;
    bool isPingPong_ = false;
    bool isReversed_ = false;
    glm::mat3 frameTransform_{1.0f};
    std::unique_ptr<Tweens::Player> player_;
    std::shared_ptr<Track> resolvedTrack_;
    std::shared_ptr<Track> track_;
    FinishCallback onFinish_;
    std::vector<SpriteFrame> frames_;
    std::map<std::string, std::vector<int32_t>> groups_;
    std::string currentSequenceName_ = "default";
    // The list of groups_ named currentSequenceName_, or null: then users look the name up.
    // Reset before groups_ is emptied; set again whenever the name or the groups change.
    const std::vector<int32_t>* currentGroup_ = nullptr;
    FrameDescriptor frameDescriptor_;
    std::vector<std::shared_ptr<FileTextureProvider>> fileTextureProviders_;
    IO::FileInfo fileInfo_;
};

}  // namespace BV::Diorel::Resources
