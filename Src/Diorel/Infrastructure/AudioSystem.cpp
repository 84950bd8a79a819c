/*
 * Passes sound requests on to the audio delegates that the host hangs on the lens context. The
 * delegate is fetched anew for each call and held by a shared pointer until the call returns, so
 * it cannot vanish halfway; once the host has gone, callers get false, zero, null or no effect. In
 * the handle interface open comes first and its handle names the track in later calls, while the
 * older interface names a track by its file.
 */
#include "Src/Diorel/Infrastructure/AudioSystem.h"

#include <algorithm>
#include <limits>

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/Audio.h"

namespace BV::Diorel::Infrastructure {

// Turns the host's weak reference into an owning one for the length of the caller's work. The
// result is null when there is no lens context, no delegate set or the delegate has expired, so it
// must be tested before use.
std::shared_ptr<DiorelAudioDelegate> AudioSystem::getAndCheckAudioDelegate() const {
    if (!lensContext_ || !lensContext_->delegates)
        return nullptr;
    return lensContext_->delegates->getAudioDelegate().lock();
}

// Converts a number of plays into repeats after the first: 3 gives 2 and 1 gives 0, while 0 and
// small negative counts stay as they are. 40000 gives 39999, which is clamped to 32767.
std::int16_t AudioSystem::repeatCount(int loops) {
    const int repeats = loops > 0 ? loops - 1 : loops;
    // Saturated: a large count narrowed to 16 bits could turn negative (endless).
    return static_cast<std::int16_t>(
        std::clamp<int>(repeats, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

AudioSystem::Handle AudioSystem::open(const std::shared_ptr<const Primitives::AudioTrack>& track,
                                      DiorelAudioDelegate::Completion onFinished) {
    auto delegate = getAndCheckAudioDelegate();
    // Without a delegate or a track nothing is opened, and onFinished is dropped without being
    // called.
    if (!delegate || !track)
        return NO_TRACK;
    const Handle handle = delegate->open(track->getFileName(), std::move(onFinished));
    if (handle == NO_TRACK)
        throw Exception("[AudioSystem] Current platform not support this format");
    return handle;
}

void AudioSystem::close(Handle handle) {
    if (auto delegate = getAndCheckAudioDelegate())
        delegate->close(handle);
}

bool AudioSystem::play(Handle handle, int loops) {
    auto delegate = getAndCheckAudioDelegate();
    return delegate && delegate->play(handle, repeatCount(loops));
}

bool AudioSystem::stop(Handle handle) {
    auto delegate = getAndCheckAudioDelegate();
    return delegate && delegate->stop(handle);
}

bool AudioSystem::pause(Handle handle) {
    auto delegate = getAndCheckAudioDelegate();
    return delegate && delegate->pause(handle);
}

bool AudioSystem::resume(Handle handle) {
    auto delegate = getAndCheckAudioDelegate();
    return delegate && delegate->resume(handle);
}

bool AudioSystem::isPlaying(Handle handle) const {
    auto delegate = getAndCheckAudioDelegate();
    return delegate && delegate->isPlaying(handle);
}

float AudioSystem::getDuration(Handle handle) const {
    auto delegate = getAndCheckAudioDelegate();
    // Zero is also the answer without a delegate, so it alone does not prove that the track has no
    // length.
    return delegate ? delegate->getDuration(handle) : 0.0f;
}

float AudioSystem::getPosition(Handle handle) const {
    auto delegate = getAndCheckAudioDelegate();
    return delegate ? delegate->getPosition(handle) : 0.0f;
}

bool AudioSystem::setPosition(Handle handle, float seconds) {
    auto delegate = getAndCheckAudioDelegate();
    return delegate && delegate->setPosition(handle, seconds);
}

float AudioSystem::getVolume(Handle handle) const {
    auto delegate = getAndCheckAudioDelegate();
    return delegate ? delegate->getVolume(handle) : 0.0f;
}

void AudioSystem::setVolume(Handle handle, float volume) {
    if (auto delegate = getAndCheckAudioDelegate())
        delegate->setVolume(handle, volume);
}

float AudioSystem::getPan(Handle handle) const {
    auto delegate = getAndCheckAudioDelegate();
    return delegate ? delegate->getPan(handle) : 0.0f;
}

void AudioSystem::setPan(Handle handle, float pan) {
    if (auto delegate = getAndCheckAudioDelegate())
        delegate->setPan(handle, pan);
}

void AudioSystem::registerAudioListenerComponent(Components::AudioListenerComponent* listener) {
    // The test is for any listener, so registering the same one twice throws too. Only the bare
    // pointer is kept: the listener has to be removed before it is destroyed.
    if (listener_)
        throw Exception("[AudioSystem] Can not register multiple AudioListener components \n");
    listener_ = listener;
}

void AudioSystem::removeAudioListenerComponent(Components::AudioListenerComponent* listener) {
    // A listener whose registration was refused must not clear the registered one.
    if (listener_ == listener)
        listener_ = nullptr;
}

std::shared_ptr<FilterWithAudioDelegate> AudioSystemDeprecated::getDelegate() const {
    if (!lensContext_ || !lensContext_->delegates)
        return nullptr;
    return lensContext_->delegates->getAudioDelegateDeprecated().lock();
}

// Unlike AudioSystem::repeatCount, which passes -1 through, this replaces it with a huge finite
// count. The result stays an int, so no clamp is needed: 40000 gives 39999.
int AudioSystemDeprecated::repeatCount(int loops) {
    if (loops == -1)
        return std::numeric_limits<int>::max();
    return loops > 0 ? loops - 1 : loops;
}

void AudioSystemDeprecated::play(const Primitives::AudioTrack* track, int loops) {
    // The host gets only the file name, so it cannot tell apart two track objects over the same
    // file.
    if (auto delegate = getDelegate(); delegate && track)
        delegate->play(std::string(track->getFileName()), repeatCount(loops));
}

void AudioSystemDeprecated::stop(const Primitives::AudioTrack* track, bool flag) {
    if (auto delegate = getDelegate(); delegate && track)
        delegate->stop(std::string(track->getFileName()), flag);
}

bool AudioSystemDeprecated::isPlaying(const Primitives::AudioTrack* track) const {
    auto delegate = getDelegate();
    return delegate && track && delegate->isPlaying(std::string(track->getFileName()));
}

void AudioSystemDeprecated::setVolume(const Primitives::AudioTrack* track, float volume) {
    if (auto delegate = getDelegate(); delegate && track)
        delegate->setVolume(std::string(track->getFileName()), volume);
}

}  // namespace BV::Diorel::Infrastructure
