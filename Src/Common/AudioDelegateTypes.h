#pragma once
// The audio delegates a lens reaches through its delegate set, by the names
// the effect and the effects manager keep them under: the engine's audio
// processor, the host's speaker output factory and its file-name audio
// interface. Declared only: the audio layer and AudioDelegate.h define them.

namespace BV {

namespace Audio {
class AudioProcessor;
class ISpeakerOutputFactory;
}  // namespace Audio
class FilterWithAudioDelegate;

using AudioProcessorDelegate = Audio::AudioProcessor;
using SpeakerOutputFactory = Audio::ISpeakerOutputFactory;
using AudioDelegateDeprecated = FilterWithAudioDelegate;

}  // namespace BV
