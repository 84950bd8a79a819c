#pragma once
// One clip of an animation mixer: the name of the animation layer it plays, a range of
// that layer's time line (seconds, or frames at a rate), and how the range is played:
// speed, cycles, swinging back, reversed, offset, weight, the mixing modes. Its player
// turns the scene clock into time within the range; the mixer applies the tracks.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Primitives/AnimationLayer.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"
#include "Src/Diorel/Core/Tweens/Player.h"

namespace BV::Diorel::Events {
struct EmptyArgNames;
template <typename ArgNames, typename Result, typename... Args>
class JSStateCallback;
}  // namespace BV::Diorel::Events
namespace BV::Diorel::Components {
class AnimationMixer;
// Called once when a clip finishes, with the clip's name and the mixer.
using AnimationFinishCallback =
    std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void, std::string, std::shared_ptr<AnimationMixer>>>;
}  // namespace BV::Diorel::Components

namespace BV::Diorel::Primitives {

class AnimationMixerLayer : public Tweens::IPlayerDelegate,
                            public Serialization::ISerializable,
                            public ScriptObject,
                            public std::enable_shared_from_this<AnimationMixerLayer> {
public:
    enum class RangeType : int32_t { TimeInSeconds = 0, FrameIndex = 1 };
    enum class PostInfinity : int32_t { Cycle = 0, Oscillate = 1 };
    using FinishCallback = Components::AnimationFinishCallback;

    // Throws "AnimationMixerLayer requires access to scene time throw AnimationMixer"
    // when the mixer is gone.
    explicit AnimationMixerLayer(const std::weak_ptr<Components::AnimationMixer>& mixer);
    ~AnimationMixerLayer() override;

    bool isOfType(std::string_view name) const override {
        return name == "AnimationMixerLayer" || ScriptObject::isOfType(name);
    }
    std::string toString() const override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

    void onFinished() override;
    void onCycleFinished() override {}
    void onHalfCycleFinished() override {}

    const std::string& getName() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& getLayer() const { return layer_; }
    void setLayer(std::string layer) { layer_ = std::move(layer); }
    float getWeight() const { return weight_; }
    void setWeight(float weight) { weight_ = weight; }
    bool getDisabled() const { return disabled_; }
    void setDisabled(bool disabled) { disabled_ = disabled; }
    float getSpeedRatio() const { return speedRatio_; }
    // Throws "setSpeedRatio: can't set speed ratio" outside (0, 1000).
    void setSpeedRatio(float ratio);
    float getFrom() const { return from_; }
    void setFrom(float from);
    float getTo() const { return to_; }
    void setTo(float to);
    float getOffset() const { return offset_; }
    void setOffset(float offset);
    float getFPS() const { return fps_; }
    // Refuses a rate that is not finite and positive.
    void setFPS(float fps);
    RangeType getRangeType() const { return rangeType_; }
    void setRangeType(RangeType type);
    int32_t getNumCycles() const { return numCycles_; }
    void setNumCycles(int32_t cycles);
    PostInfinity getPostInfinity() const { return postInfinity_; }
    void setPostInfinity(PostInfinity mode);
    bool getReversed() const { return reversed_; }
    void setReversed(bool reversed);
    AnimationLayerBlendMode getBlendMode() const { return blendMode_; }
    void setBlendMode(AnimationLayerBlendMode mode) { blendMode_ = checkedBlendMode(mode); }
    AnimationLayerScaleMode getScaleMode() const { return scaleMode_; }
    void setScaleMode(AnimationLayerScaleMode mode) { scaleMode_ = checkedScaleMode(mode); }

    float toSeconds(float value) const { return rangeType_ == RangeType::FrameIndex ? value / fps_ : value; }
    float toFrames(float value) const { return rangeType_ == RangeType::TimeInSeconds ? value * fps_ : value; }
    void updateDuration();
    void setupRuntimeData();

    void start(float offset, int32_t cycles);
    void startWithOffset(float offset) { start(offset, numCycles_); }
    void startWithCallback(float offset, int32_t cycles, FinishCallback callback);
    void pause() { player_.pause(); }
    void resume() { player_.resume(); }
    void stop() { player_.stop(); }
    bool isPlaying() const { return player_.isPlaying(); }
    // Seconds within the range's cycle; evaluating it can finish the clip.
    float getTime() { return player_.getTime(); }
    float getDuration() const { return player_.getDuration(); }
    const Tweens::Player& getPlayer() const { return player_; }
    bool hasFinishCallback() const { return finishCallback_ != nullptr; }

    // The source's settings under `name`; the weight starts at 0.
    void initFrom(const AnimationMixerLayer& source, const std::string& name, bool keepOwnMixer);
    // The mixer's copy of this clip under a new name.
    std::shared_ptr<AnimationMixerLayer> clone(const std::string& newName);
    std::shared_ptr<Components::AnimationMixer> getMixer() const { return mixer_.lock(); }

    static void bindScript(Scripting::Binder& binder);

private:
    void checkStart(float offset, int32_t cycles) const;
    void restart(float offset);

    FinishCallback finishCallback_;
    std::weak_ptr<Components::AnimationMixer> mixer_;
    Tweens::Player player_;
    std::string name_;
    std::string layer_;
    float weight_ = 0.0f;
    float speedRatio_ = 1.0f;
    float from_ = 0.0f;
    float to_ = 1.0f;
    float fps_ = 30.0f;
    float offset_ = 0.0f;
    bool reversed_ = false;
    int32_t numCycles_ = -1;
    bool disabled_ = false;
    RangeType rangeType_ = RangeType::TimeInSeconds;
    PostInfinity postInfinity_ = PostInfinity::Cycle;
    AnimationLayerBlendMode blendMode_ = AnimationLayerBlendMode::Default;
    AnimationLayerScaleMode scaleMode_ = AnimationLayerScaleMode::Multiply;
};

}  // namespace BV::Diorel::Primitives
