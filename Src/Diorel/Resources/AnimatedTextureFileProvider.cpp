/*
 * Turns a sprite animation description into the one frame to show at a given time, with the
 * texture page and UV transform that frame needs. The description is read once and yields frames_,
 * named groups of indexes into frames_, and the texture pages. From then on the player's time goes
 * through resolvedTrack_ to a position in the current group, that position to an entry of frames_,
 * and that entry to a page, which load() hands to chainedProvider. track_ keeps the keys as they
 * were given, so a change of keys or of group takes effect once updateTrack() has rebuilt
 * resolvedTrack_ from them.
 */
#include "Src/Diorel/Resources/AnimatedTextureFileProvider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumberText.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel::Resources {

namespace {
// Gives an empty root when there is no scene or the scene has no lens context, so a provider can
// be made without either.
std::string lensRoot(Scene* scene) {
    return scene && servicesOf(scene)->getLensContext() ? servicesOf(scene)->getLensContext()->lensRootPath
                                                        : std::string();
}
}  // namespace

AnimatedTextureFileProvider::AnimatedTextureFileProvider(Scene* scene) : TextureProvider(scene) {
    initAnimationTrack();
}

AnimatedTextureFileProvider::AnimatedTextureFileProvider(Scene* scene, const std::string& fileName)
    : AnimatedTextureFileProvider(scene) {
    fileInfo_ = IO::FileInfo(fileName, lensRoot(scene), 0);
    load(LoadHint::Background);
}

AnimatedTextureFileProvider::~AnimatedTextureFileProvider() {
    // The player calls back through a plain pointer to this object, so it is detached before the
    // members start to go.
    if (player_)
        player_->setDelegate(nullptr);
}

void AnimatedTextureFileProvider::initAnimationTrack() {
    track_ = std::make_shared<Track>(nullptr, BV::uid());
    resolvedTrack_ = std::make_shared<Track>(nullptr, BV::uid());
    // The value -1 means "the end of the current group": updateTrack() puts the group's frame
    // count in its place. With 12 frames these default keys resolve to 0 at 0 s and 12 at 10 s.
    track_->setTimeValues({{0.0f, 0}, {10.0f, -1}});
    player_ = std::make_unique<Tweens::Player>(getScene(), false);
    player_->setDuration(track_->getAnimationDuration());
    player_->setDelegate(this);
    player_->stop();
}

// Caches a pointer into groups_. It has to be set again whenever currentSequenceName_ changes or
// groups_ is replaced, and an unknown name leaves it null.
void AnimatedTextureFileProvider::setCurrentSequence() {
    auto found = groups_.find(currentSequenceName_);
    currentGroup_ = found == groups_.end() ? nullptr : &found->second;
}

const std::vector<int32_t>* AnimatedTextureFileProvider::currentGroup() const {
    if (currentGroup_)
        return currentGroup_;
    // With no cached pointer the name is looked up again, so a group added after the last
    // setCurrentSequence() is still found.
    auto found = groups_.find(currentSequenceName_);
    return found == groups_.end() ? nullptr : &found->second;
}

int32_t AnimatedTextureFileProvider::currentGroupCount() const {
    const auto* group = currentGroup();
    return group ? static_cast<int32_t>(group->size()) : 0;
}

// Resolves in two steps: frameIndex is a position within the group, and the group's entry there is
// the index into frames_. For a group {4, 5, 6} and frameIndex 1 the result is frames_[5]. Null
// means that there is no group, an empty one, or an entry outside frames_.
const AnimatedTextureFileProvider::SpriteFrame* AnimatedTextureFileProvider::currentFrame() const {
    const auto* group = currentGroup();
    if (!group || group->empty())
        return nullptr;
    // The position may date from a longer group, so it is held within this one: 7 in a group of 3
    // becomes 2.
    const auto at = static_cast<std::size_t>(
        std::clamp<int32_t>(frameDescriptor_.frameIndex, 0, static_cast<int32_t>(group->size()) - 1));
    const int32_t index = (*group)[at];
    if (index < 0 || static_cast<std::size_t>(index) >= frames_.size())
        return nullptr;
    return &frames_[static_cast<std::size_t>(index)];
}

FileTextureProvider* AnimatedTextureFileProvider::pageOf(const SpriteFrame& frame) const {
    if (fileTextureProviders_.empty())
        return nullptr;
    // The unsigned cast makes a negative id very large, so it falls back to page 0 like an id past
    // the end.
    const auto id = static_cast<uint32_t>(frame.textureId);
    return fileTextureProviders_[id < fileTextureProviders_.size() ? id : 0].get();
}

void AnimatedTextureFileProvider::loadAtlasInfo() {
    if (atlasLoaded_)
        return;
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    // Set before the reading starts, for two reasons: a failed read is not tried again, and the
    // load() that updateTrack() makes for autoplay comes back here and returns at once instead of
    // reading the file a second time.
    atlasLoaded_ = true;
    if (fileInfo_.name.empty())
        throw Exception("AnimatedTextureFileProvider file is empty");
    try {
        if (IO::File::getFileExtension(fileInfo_.name) == "lensanim")
            loadFromTexturePackerFile(fileInfo_);
        else
            loadFromFileT3D(fileInfo_);
        checkDescription();
    } catch (...) {
        // A description read only in part would show frames it does not hold whole.
        loadFailed_ = true;
        frames_.clear();
        // Cleared along with groups_, because it points into that container and would be left
        // dangling.
        currentGroup_ = nullptr;
        groups_.clear();
        fileTextureProviders_.clear();
        chainedProvider.reset();
        throw;
    }
    // The track can be resolved only now, since the -1 key and the check of the last key both need
    // the frame counts just read.
    updateTrack();
}

// Sets the rules the rest relies on after a read: at least one group and one page, no empty group,
// and group entries that are valid indexes into frames_. With 5 frames, entry 4 passes and entry 5
// throws.
void AnimatedTextureFileProvider::checkDescription() const {
    if (groups_.empty())
        throw Exception("AnimatedTextureFileProvider description has no animation group");
    for (const auto& [name, group] : groups_) {
        if (group.empty())
            throw Exception("AnimatedTextureFileProvider animation group " + name + " has no frame");
        for (int32_t index : group)
            if (index < 0 || static_cast<std::size_t>(index) >= frames_.size())
                throw Exception("AnimatedTextureFileProvider animation group " + name + " names frame " +
                                std::to_string(index) + " of " + std::to_string(frames_.size()));
    }
    if (fileTextureProviders_.empty())
        throw Exception("AnimatedTextureFileProvider description has no texture");
}

// Falls back to the container's first group when the current name matches none, then fits the
// pointer and the keys to the group chosen.
void AnimatedTextureFileProvider::fixCurrentGroup() {
    if (!groups_.contains(currentSequenceName_) && !groups_.empty())
        currentSequenceName_ = groups_.begin()->first;
    setCurrentSequence();
    setCorrectLastFrame();
}

// Rebuilds resolvedTrack_ from a copy of the keys, so track_ keeps its -1 and can be resolved
// again for a group of another length. It also passes the duration and the direction flags on to
// the player, and restarts playback when autoplay is on.
void AnimatedTextureFileProvider::updateTrack() {
    std::vector<Key> keys = track_->getTimeValues();
    if (keys.empty())
        throw Exception("AnimatedTextureFileProvider keys count is zero");
    const int32_t count = currentGroupCount();
    const bool grouped = groups_.size() >= 2;
    // With two or more groups the last key is measured against the current group, otherwise
    // against all frames. A value equal to the limit is allowed because it marks the end: with 12
    // frames, 12 passes, and nextFrame() shows it as frame 11.
    const int32_t limit = grouped ? count : static_cast<int32_t>(frames_.size());
    if (keys.back().value != -1 && keys.back().value > limit)
        throw Exception(grouped ? "AnimatedTextureFileProvider invalid last key for group animation"
                                : "AnimatedTextureFileProvider invalid last key");
    for (Key& key : keys)
        if (key.value == -1)
            key.value = count;
    resolvedTrack_->setTimeValues(keys);
    player_->setDuration(resolvedTrack_->getAnimationDuration());
    player_->setReversed(isReversed_);
    player_->setReversing(isPingPong_);
    if (isAutoplay_) {
        load(LoadHint::Background);
        restartEndless();
    }
}

void AnimatedTextureFileProvider::restartEndless() {
    player_->setCycles(Tweens::Player::ENDLESS);
    player_->reset(0.0f);
    // Applies the start position at once, so the frame descriptor does not keep the frame shown
    // before the restart.
    nextFrame();
}

// Replaces the keys with a plain run from 0 to the current group's count over the duration in use,
// or over 1 s if that is zero. For a group of 4 and 10 s the keys are (0, 0) and (10, 4). It
// writes track_ alone, so updateTrack() has to follow. With fewer than two groups the keys stay as
// they are.
void AnimatedTextureFileProvider::setCorrectLastFrame() {
    if (groups_.size() < 2)
        return;
    const float duration = resolvedTrack_->getAnimationDuration();
    setKeyframes({{0.0f, 0}, {duration > 0.0f ? duration : 1.0f, currentGroupCount()}});
}

// Converts the player's time into a frame position and records it in frameDescriptor_. It does not
// load the page of the new frame; the next load() does that.
void AnimatedTextureFileProvider::nextFrame() {
    const float t = player_->getTime();
    const auto& keys = resolvedTrack_->getTimeValues();
    int32_t value = 0;
    if (keys.size() >= 2)
        value = resolvedTrack_->getValueForTime(std::max(t, 0.0f));
    else if (!keys.empty())
        value = keys.front().value;
    const int32_t count = currentGroupCount();
    // The end key's value is one past the last frame, so it is held at count - 1. An empty group
    // gives 0.
    const int32_t frame = std::clamp(value, 0, std::max(count - 1, 0));
    // The cycle and finish fields move together with the frame index, so previousCycle is the
    // cycle recorded at the last change of frame, not at the last call.
    if (frame == frameDescriptor_.frameIndex)
        return;
    const bool finished = player_->isFinished();
    frameDescriptor_.previousCycle = frameDescriptor_.cycle;
    frameDescriptor_.cycle = player_->cycleNo();
    // True just for the change on which the player is first seen as finished. stop() sets finished
    // beforehand, so the first change after a stop does not report it.
    frameDescriptor_.finishedNow = finished && !frameDescriptor_.finished;
    frameDescriptor_.finished = finished;
    frameDescriptor_.frameIndex = frame;
}

// A description that cannot be read is this provider's load failure: it is logged once
// and the provider stays empty.
void AnimatedTextureFileProvider::load(LoadHint hint) {
    if (loadFailed_ || replayProxy_)
        return;
    try {
        loadAtlasInfo();
    } catch (const std::exception& error) {
        loadFailed_ = true;
        BV_LOG_ERROR("AnimatedTextureFileProvider: %s\n", error.what());
        return;
    }
    nextFrame();
    const SpriteFrame* frame = currentFrame();
    FileTextureProvider* page = frame ? pageOf(*frame) : nullptr;
    if (!page)
        return;
    const auto id = static_cast<uint32_t>(frame->textureId);
    // Same choice of page as pageOf(), taken again here because chainedProvider needs the shared
    // pointer. Of all the pages, the current frame's is the one asked to load.
    chainedProvider = fileTextureProviders_[id < fileTextureProviders_.size() ? id : 0];
    page->load(hint);
}

// Combines the pages' states with the lowest one winning: one idle page makes the whole Idle,
// otherwise one loading page makes it Loading. Pages that are Loading and Idle therefore give
// Idle. Empty slots do not count, so a replayed provider whose slots are all empty reports Loaded.
LoadStatus AnimatedTextureFileProvider::getLoadStatus() const {
    if (loadFailed_)
        return LoadStatus::Idle;
    // No frame has chosen its page yet: nothing to hand out. A replayed provider never loads.
    if (!chainedProvider && !replayProxy_)
        return LoadStatus::Idle;
    bool loading = false;
    for (const auto& page : fileTextureProviders_) {
        if (!page)  // the empty slot of a replayed provider
            continue;
        switch (page->getLoadStatus()) {
            case LoadStatus::Idle: return LoadStatus::Idle;
            case LoadStatus::Loading: loading = true; break;
            case LoadStatus::Loaded: break;
            default: throw Exception("Unknown loadStatus");
        }
    }
    return loading ? LoadStatus::Loading : LoadStatus::Loaded;
}

// Clears the pages alone; the frames, the groups and the playback state stay.
void AnimatedTextureFileProvider::clear() {
    for (const auto& page : fileTextureProviders_)
        if (page)
            page->clear();
}

void AnimatedTextureFileProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

// Gives the frame's untrimmed size, not the page's, and loads first, so a size query can start the
// reading of the description. Without a frame it is 0.
uint32_t AnimatedTextureFileProvider::getWidth() {
    load(LoadHint::Background);
    const SpriteFrame* frame = currentFrame();
    return frame ? static_cast<uint32_t>(frame->untrimmedSize.x) : 0;
}

uint32_t AnimatedTextureFileProvider::getHeight() {
    load(LoadHint::Background);
    const SpriteFrame* frame = currentFrame();
    return frame ? static_cast<uint32_t>(frame->untrimmedSize.y) : 0;
}

float AnimatedTextureFileProvider::getAspect() {
    const uint32_t height = getHeight();
    if (height == 0)
        throw Exception("AnimatedTextureFileProvider::getAspect: height = 0, perhaps animation file was modified");
    return static_cast<float>(getWidth()) / static_cast<float>(height);
}

// Returns scale in x and y, then offset in x and y, as fractions of the page. Without a frame or
// page it is the identity.
glm::vec4 AnimatedTextureFileProvider::getTextureTransform() const {
    const SpriteFrame* frame = currentFrame();
    FileTextureProvider* page = frame ? pageOf(*frame) : nullptr;
    if (!page)
        return {1.0f, 1.0f, 0.0f, 0.0f};
    // A page that reports no size yet cuts nothing out.
    const float w = static_cast<float>(std::max(page->getWidth(), 1u));
    const float h = static_cast<float>(std::max(page->getHeight(), 1u));
    const glm::vec4& s = frame->samplingRect;
    const glm::vec4& c = frame->clippingRect;
    const glm::vec2& u = frame->untrimmedSize;
    // The scale spans u - 1 texels and the offset adds half a texel, so sampling runs from the
    // centre of the first texel to that of the last. On a 100 x 100 page, an untrimmed size of 51
    // x 41 sampled from (10, 20) with no clipping gives (0.5, 0.4, 0.105, 0.205). Subtracting c
    // moves the origin back to the corner of the untrimmed frame.
    if (!frame->rotated)
        return {(u.x - 1) / w, (u.y - 1) / h, (s.x - c.x + 0.5f) / w, (s.y - c.y + 0.5f) / h};
    // A rotated frame lies on its side in the page, so its width is divided by the page's height
    // and its height by the page's width.
    return {(u.x - 1) / h, (u.y - 1) / w, (s.x - c.y + u.y - 0.5f) / w, (s.y + c.x - u.x + s.w + 0.5f) / h};
}

// Builds the matrix from getTextureTransform() with y turned over, as the offsets count from the
// other edge of the page. It returns a reference to frameTransform_, which the next call
// overwrites, so copy it to keep it.
const glm::mat3& AnimatedTextureFileProvider::getTransform() {
    const glm::vec4 t = getTextureTransform();
    const SpriteFrame* frame = currentFrame();
    // The matrices are written column by column. Here u moves y and v moves x backwards: from
    // (0.5, 0.4, 0.505, 0.205), v from 0 to 1 takes x from 0.505 to 0.105, and u from 0 to 1 takes
    // y from 0.295 to 0.795.
    if (frame && frame->rotated)
        frameTransform_ = glm::mat3(glm::vec3(0, t.x, 0), glm::vec3(-t.y, 0, 0), glm::vec3(t.z, 1 - t.w - t.x, 1));
    else
        frameTransform_ = glm::mat3(glm::vec3(t.x, 0, 0), glm::vec3(0, t.y, 0), glm::vec3(t.z, 1 - t.w - t.y, 1));
    return frameTransform_;
}

// Gives the kept part of the untrimmed frame as min x, min y, max x, max y in 0 to 1. Turning y
// over swaps the top and bottom edges: a size of 100 x 50 with clipping (10, 5, 90, 40) gives
// (0.1, 0.2, 0.9, 0.9). A frame of zero size gives the full range, which avoids a division by
// zero.
glm::vec4 AnimatedTextureFileProvider::getUvClippingMinMax() const {
    const SpriteFrame* frame = currentFrame();
    if (!frame || frame->untrimmedSize.x == 0 || frame->untrimmedSize.y == 0)
        return {0.0f, 0.0f, 1.0f, 1.0f};
    const glm::vec4& c = frame->clippingRect;
    const glm::vec2& u = frame->untrimmedSize;
    return {c.x / u.x, (u.y - c.w) / u.y, c.z / u.x, (u.y - c.y) / u.y};
}

void AnimatedTextureFileProvider::play(int32_t cycles, float offset) {
    load(LoadHint::Background);
    if (offset < 0.0f)
        throw Exception("play: offset couldn't be less then 0");
    if (cycles <= 0 && cycles != Tweens::Player::ENDLESS)
        throw Exception("play: cycles should be -1 or >0");
    player_->setCycles(cycles);
    player_->reset(offset);
    // Brings the descriptor to the offset at once, so callers such as pauseAtFrame() find the
    // requested frame in place.
    nextFrame();
}

// Inverts the resolved track: finds the pair of keys around the frame and interpolates between
// their times. For keys (0, 0), (2, 4), (10, 8), frame 5 falls in the last pair, a quarter of the
// way along, which gives 2 + 0.25 * 8 + 0.02 = 4.02 s.
float AnimatedTextureFileProvider::getTimeForFrame(int32_t frameIndex) const {
    if (!atlasLoaded_)
        throw Exception("The data is not loaded");
    const auto& keys = resolvedTrack_->getTimeValues();
    const std::size_t n = keys.size();
    if (n < 2)
        return 0.0f;
    std::size_t i = n - 1;
    if (n > 2) {
        // Looks at the inner keys alone; when none has a value above the frame, i stays on the
        // last key and the last pair is used.
        for (std::size_t k = 1; k + 1 < n; ++k)
            if (keys[k].value > frameIndex) {
                i = k;
                break;
            }
    } else {
        i = 1;
    }
    const float dv = static_cast<float>(keys[i].value - keys[i - 1].value);
    const float dt = keys[i].time - keys[i - 1].time;
    // Both keys hold the same value, so there is nothing to interpolate and the division below
    // would be by zero.
    if (dv == 0.0f)
        return keys[i - 1].time;
    const float h = std::clamp(static_cast<float>(frameIndex - keys[i - 1].value) / dv, 0.0f, 1.0f);
    // The last term adds a hundredth of one frame's time, which puts the result just inside the
    // frame instead of on its boundary, where rounding could pick the frame before.
    return keys[i - 1].time + h * dt + 0.01f * dt / dv;
}

void AnimatedTextureFileProvider::playFromFrame(int32_t frameIndex, int32_t cycles) {
    load(LoadHint::Background);
    if (frameIndex < 0)
        throw Exception("playFromFrame: frameIndex < 0, index has to be > 0");
    // The count is known after the load above. A provider that stayed empty has a count of 0, so
    // any index throws.
    if (frameIndex >= currentGroupCount())
        throw Exception("playFromFrame: frameIndex >= frames count, index has to be < frames count");
    play(cycles, getTimeForFrame(frameIndex));
}

void AnimatedTextureFileProvider::pauseAtFrame(int32_t frameIndex) {
    load(LoadHint::Background);
    if (frameIndex < 0)
        throw Exception("pauseAtFrame: frameIndex < 0, index has to be > 0");
    if (frameIndex >= currentGroupCount())
        throw Exception("pauseAtFrame: frameIndex >= frames count, index has to be < frames count");
    playFromFrame(frameIndex, 1);
    // play() loaded before it moved to the new frame, so this second load is what makes that
    // frame's page the chained one.
    load(LoadHint::Background);
    player_->pause();
}

void AnimatedTextureFileProvider::pause() {
    load(LoadHint::Background);
    player_->pause();
}

void AnimatedTextureFileProvider::resume() {
    load(LoadHint::Background);
    player_->resume();
}

void AnimatedTextureFileProvider::stop() {
    load(LoadHint::Background);
    // The descriptor is set by hand because no nextFrame() follows; frameIndex is kept, so the
    // frame on show stays.
    frameDescriptor_.finished = true;
    frameDescriptor_.cycle = 0;
    player_->stop();
}

void AnimatedTextureFileProvider::setReversed(bool reversed) {
    // Calls loadAtlasInfo() directly, so a description that fails on its first read throws to the
    // caller here, where load() would log it.
    loadAtlasInfo();
    isReversed_ = reversed;
    player_->setReversed(reversed);
}

void AnimatedTextureFileProvider::setPingPong(bool pingPong) {
    loadAtlasInfo();
    isPingPong_ = pingPong;
    player_->setReversing(pingPong);
}

// Turning autoplay off just clears the flag; an animation that is already playing goes on.
void AnimatedTextureFileProvider::setAutoplay(bool autoplay) {
    isAutoplay_ = autoplay;
    if (autoplay) {
        load(LoadHint::Background);
        restartEndless();
    }
}

int32_t AnimatedTextureFileProvider::getFramesCount() {
    load(LoadHint::Background);
    return currentGroupCount();
}

int32_t AnimatedTextureFileProvider::getCurrentPlayingFrame() {
    load(LoadHint::Background);
    return frameDescriptor_.frameIndex;
}

// Being const, it cannot start a load and throws until the description has been read;
// getDurationDeprecated() loads first instead.
float AnimatedTextureFileProvider::getDuration() const {
    if (!atlasLoaded_)
        throw Exception("The data is not loaded");
    return resolvedTrack_->getAnimationDuration();
}

float AnimatedTextureFileProvider::getDurationDeprecated() {
    load(LoadHint::Background);
    return resolvedTrack_->getAnimationDuration();
}

// Replaces the whole track with two keys, so keyframes set earlier are lost. setKeyframes() writes
// track_ alone, hence the update after it.
void AnimatedTextureFileProvider::setDuration(float seconds) {
    setKeyframes({{0.0f, 0}, {seconds, currentGroupCount()}});
    updateTrack();
}

// Makes the track start at time 0: a single key (2 s, 3) becomes (0, 0), (2 s, 3). An empty list
// stays empty, and updateTrack() throws on it.
void AnimatedTextureFileProvider::fixupFirstKey(std::vector<Key>& keys) {
    if (!keys.empty() && !(keys.front().time == 0.0f))
        keys.insert(keys.begin(), Key{0.0f, 0});
}

void AnimatedTextureFileProvider::setKeyframes(std::vector<Key> keys) {
    fixupFirstKey(keys);
    track_->setTimeValues(keys);
}

void AnimatedTextureFileProvider::setAnimationTrack(std::shared_ptr<Track> track) {
    if (!track)
        throw Exception("Cannot set null animation track.");
    // The track is shared with the caller, whose keys stay as they are, since -1 is resolved in a
    // copy.
    track_ = std::move(track);
    updateTrack();
}

// Switches group and leaves the player stopped, unless autoplay restarts it in updateTrack(). The
// name is checked before the load, so groups_ must already be filled.
void AnimatedTextureFileProvider::setCurrentSequenceName(const std::string& name) {
    if (!groups_.contains(name))
        throw Exception("Animation group does not exist");
    currentSequenceName_ = name;
    setCurrentSequence();
    load(LoadHint::Background);
    frameDescriptor_.finished = true;
    frameDescriptor_.cycle = 0;
    player_->stop();
    // Has to come before updateTrack(): after a switch from a group of 8 to one of 3, an old last
    // key of 8 would exceed the new limit and throw.
    setCorrectLastFrame();
    updateTrack();
}

// Gives the name that fixCurrentGroup() would settle on, without changing the current one.
std::string AnimatedTextureFileProvider::getCurrentSequenceName() const {
    if (groups_.contains(currentSequenceName_) || groups_.empty())
        return currentSequenceName_;
    return groups_.begin()->first;
}

const std::vector<int32_t>& AnimatedTextureFileProvider::getSequence(const std::string& name) const {
    auto found = groups_.find(name);
    if (found == groups_.end())
        throw Exception("Animation group does not exist");
    return found->second;
}

std::vector<std::string> AnimatedTextureFileProvider::getAllAnimationGroups() const {
    std::vector<std::string> names;
    for (const auto& [name, group] : groups_)
        names.push_back(name);
    return names;
}

std::vector<std::string> AnimatedTextureFileProvider::getAnimationGroupFilenames(const std::string& name) const {
    std::vector<std::string> names;
    for (int32_t index : getSequence(name))
        if (index >= 0 && static_cast<std::size_t>(index) < frames_.size())
            names.push_back(frames_[static_cast<std::size_t>(index)].fileName);
    return names;
}

// Finds the frame by file name and pauses on it within its own group. A frame that belongs to no
// animation is left alone, and an unknown name throws.
void AnimatedTextureFileProvider::useFrameByName(const std::string& name) {
    auto found = std::find_if(frames_.begin(), frames_.end(), [&](const SpriteFrame& f) { return f.fileName == name; });
    if (found == frames_.end())
        throw Exception("No file name in .lensanim or you are using .t3d");
    if (found->animationName.empty())
        return;
    const int32_t index = found->indexInGroup;
    // The group goes first, because pauseAtFrame() checks and applies the index within the current
    // group.
    setCurrentSequenceName(found->animationName);
    pauseAtFrame(index);
}

void AnimatedTextureFileProvider::onFinished() { runCallback(); }

void AnimatedTextureFileProvider::setOnFinish(FinishCallback callback) { onFinish_ = std::move(callback); }

void AnimatedTextureFileProvider::runCallback() {
    if (!onFinish_)
        return;
    // A finish function whose script has gone is not called; the frame advance goes on.
    try {
        (*onFinish_)(std::static_pointer_cast<AnimatedTextureFileProvider>(shared_from_this()));
    } catch (const std::bad_weak_ptr&) {
    }
}

int32_t AnimatedTextureFileProvider::getFrameSamplingIndex() const {
    const SpriteFrame* frame = currentFrame();
    // The distance from the start of frames_ is the index in the whole description, not the
    // position in the group that getCurrentPlayingFrame() returns.
    return frame ? static_cast<int32_t>(frame - frames_.data()) : -1;
}

std::shared_ptr<FileTextureProvider> AnimatedTextureFileProvider::getTextureProvider() const {
    const SpriteFrame* frame = currentFrame();
    if (!frame || fileTextureProviders_.empty())
        return nullptr;
    const auto id = static_cast<uint32_t>(frame->textureId);
    return fileTextureProviders_[id < fileTextureProviders_.size() ? id : 0];
}

// Records where to read from and starts no load; the new location counts for a description that
// has not been read yet.
void AnimatedTextureFileProvider::setFileInfo(const IO::FileInfo& info) {
    if (info.location != fileInfo_.location || info.name != fileInfo_.name || info.root != fileInfo_.root)
        fileInfo_ = info;
}

// The frames and groups are copied, while the two tracks and the pages are shared with the source.
// The copy has a player of its own, and neither the finish callback nor the playback position is
// carried over.
std::shared_ptr<AnimatedTextureFileProvider> AnimatedTextureFileProvider::clone() {
    auto copy = std::make_shared<AnimatedTextureFileProvider>(getScene());
    copy->fileInfo_ = fileInfo_;
    copy->frames_ = frames_;
    copy->groups_ = groups_;
    copy->currentSequenceName_ = currentSequenceName_;
    // The cached group pointer must lead into the copy's own groups_, so it is looked up there and
    // not copied.
    copy->setCurrentSequence();
    copy->resolvedTrack_ = resolvedTrack_;
    copy->track_ = track_;
    // Copied so that a description already read is not read again by the load below.
    copy->atlasLoaded_ = atlasLoaded_;
    copy->loadFailed_ = loadFailed_;
    copy->fileTextureProviders_ = fileTextureProviders_;
    copy->load(LoadHint::Background);
    if (!copy->groups_.empty())
        copy->setCurrentSequenceName(groups_.contains(currentSequenceName_) ? currentSequenceName_
                                                                            : groups_.begin()->first);
    copy->player_->setDuration(resolvedTrack_->getAnimationDuration());
    copy->setReversed(player_->isReversed());
    copy->setPingPong(player_->isReversing());
    copy->isAutoplay_ = isAutoplay_;
    if (isAutoplay_) {
        copy->load(LoadHint::Background);
        copy->restartEndless();
    }
    return copy;
}

std::string AnimatedTextureFileProvider::toString() const {
    // The const is cast away because the two frame getters below may load.
    auto* self = const_cast<AnimatedTextureFileProvider*>(this);
    auto flag = [](bool value) { return value ? "true" : "false"; };
    std::string text = std::string("AnimatedTextureFileProvider  isPlaying: ") + flag(isPlaying()) +
                       ", isPaused: " + flag(isPaused()) + ", isFinished: " + flag(isFinished()) +
                       ", isReversed: " + flag(isReversed()) + ", isPingPong: " + flag(isPingPong()) +
                       ", isAutoplay: " + flag(isAutoplay_) +
                       ", framesCount: " + std::to_string(self->getFramesCount()) +
                       ", currentPlayingFrame: " + std::to_string(self->getCurrentPlayingFrame());
    // Comes after the text above for a reason: getFramesCount() there has tried the load, and
    // getDuration() throws if no read has been started.
    return text + ", duration: " + NumberText::fixed(getDuration());
}

}  // namespace BV::Diorel::Resources
