#pragma once
// The audio delegates a lens reaches through its delegate set: the engine's audio
// processor, the host's speaker output factory and its file-name audio interface.
// Declared only: the audio layer and AudioDelegate.h define them.

namespace BV {

namespace Audio {
class AudioProcessor;
class ISpeakerOutputFactory;
}  // namespace Audio
class FilterWithAudioDelegate;

}  // namespace BV
