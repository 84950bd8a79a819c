// lens-host: runs camera frames through the lens engine on a headless OpenGL
// context and prints each frame's time; saves chosen frames as PNG.
//
//   lens-host [--lens <lens.lns>] [--back-end opengl|vulkan] [--frames N] [--size WxH] [--picture FILE] [--png-dir DIR]
//             [--save 0,10,20] [--audio-in <in.wav> [--audio-out <out.wav>]] [--speaker-out <out.wav>]
//             [--video-codecs] [--cache-dir DIR] [--keep-cache DIR] [--real-time]
//   lens-host --write-example-lens <out.lns> [--colour r,g,b,a] [--marker] [--face-events] [--audio-effect]
//             [--audio-effect-params KEY=value,...] [--orbiting-sound <sound.wav>]
//             [--neural-model <model.dnn>] [--head <attachment>]
//             [--keyword-model <folder> --keywords stop,go [--keyword-threshold 0.5]]
//             [--record-frames N [--record-scale s]]
//
// --picture shows a picture file in every camera frame (enlarged by a whole factor, centred on
// grey) instead of the moving colour ramp.
// The example lens is a scene whose output is its render target: the camera
// picture, or a colour when --colour is given (four components from 0 to 1); --marker adds a magenta square
// a fifth of the picture's height in the middle, drawn by a mesh visual;
// --face-events adds a script that prints "face 0 found" and "face 0 lost"
// as the first face comes and goes; --head adds a Head at that attachment point
// (HeadCenter, CandideCenter, ...) holding a magenta quad on the first face;
// --audio-effect adds an audio effect component: the equaliser's 1 kHz band
// raised 12 dB and the peak limiter on, or the parameters
// --audio-effect-params names (for instance PHASE_VOCODER_ACTIVE=1,PHASE_VOCODER_PITCH_FACTOR=12). After the frames,
// --audio-in runs a sound file through the lens's audio chain into --audio-out; without
// --audio-out the file is the microphone: 1/30 s of it before each frame, frames paced
// at 30 per second in real time and run until the file ends. --keyword-model adds a
// script that hears --keywords with that keyword model and prints each as it is heard.
// --record-frames adds a video recorder of the camera picture that records that many
// frames and then shows the recording; --video-codecs gives lenses the platform's video
// codec factory, --cache-dir sets the user-data cache folder the recordings go to,
// --keep-cache copies its files elsewhere before the lens closes, and --real-time paces the
// frames at 30 per second.
// --orbiting-sound adds a listener and a stream player that plays the sound
// binaurally while it circles the listener once every 4 s at 2 units, starting
// ahead and turning right; --speaker-out records the engine's speaker output
// (frames then run at 30 per second in real time) into a stereo WAV.
// --neural-model runs every camera frame through an engine network (input "image", output
// "output", three channels of 0..255) and shows its output over the whole picture.
#include "Src/Common/Base/ProgramStartUp.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <utility>
#include <vector>
#include <string>

#include "Src/Common/NumberText.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "tools/lens-host/LensHost.h"

namespace {

bool parseInt(const std::string& text, int& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parseList(const std::string& text, char separator, std::vector<std::string>& parts) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return !parts.empty();
}

BV::Diorel::Infrastructure::SceneLensScript faceEventsScript() {
    return {"scripts/faces.js",
            R"(script.createEvent('FaceFoundEvent').bind(function () { print('face 0 found'); });
script.createEvent('FaceLostEvent').bind(function () { print('face 0 lost'); });
)",
            {}};
}

int usage() {
    std::fprintf(
        stderr,
        "usage: lens-host [--lens <lens.lns>] [--back-end opengl|vulkan] [--frames N] [--size WxH] [--picture FILE]\n"
        "                 [--png-dir DIR] [--save 0,10,20] [--video-codecs] [--cache-dir DIR] [--keep-cache DIR]\n                 [--real-time]\n"
        "                 [--audio-in <in.wav> --audio-out <out.wav>] [--speaker-out <out.wav>]\n"
        "       lens-host --write-example-lens <out.lns> [--colour r,g,b,a (0-1)] [--marker] [--face-events]\n"
        "                 [--audio-effect]\n"
        "                 [--audio-effect-params KEY=value,...] [--orbiting-sound <sound.wav>]\n"
        "                 [--neural-model <model.dnn>] [--head <attachment>]\n"
        "                 [--keyword-model <folder> --keywords stop,go [--keyword-threshold 0.5]]\n"
        "                 [--record-frames N [--record-scale s]]\n");
    return 2;
}

// Four components from 0 to 1; none for anything else (0-255 values among them).
std::optional<glm::vec4> parseColour(const std::string& text) {
    std::vector<std::string> parts;
    parseList(text, ',', parts);
    if (parts.size() != 4)
        return std::nullopt;
    glm::vec4 colour;
    for (int k = 0; k < 4; ++k) {
        const std::string& part = parts[static_cast<std::size_t>(k)];
        float value = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || ec != std::errc() || end != part.data() + part.size() || !(value >= 0.0f && value <= 1.0f))
            return std::nullopt;
        colour[k] = value;
    }
    return colour;
}

// strtof's reading (0 without a number) with a decimal point whatever the locale.
float readFloat(const std::string& text) {
    float value = 0;
    BV::NumberText::parsePrefix(text.c_str(), value);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    LensHost::Options options;
    std::string exampleLens;
    std::optional<glm::vec4> colour;
    bool marker = false;
    bool faceEvents = false;
    bool audioEffect = false;
    std::string orbitingSound;
    std::string neuralModel;
    std::optional<std::string> head;
    std::optional<int> recordFrames;
    float recordScale = 1.0f;
    std::string keywordModel;
    std::vector<std::string> keywords;
    float keywordThreshold = 0.5f;
    std::vector<std::pair<std::string, float>> audioParams;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value = i + 1 < argc ? argv[i + 1] : "";
        auto needValue = [&] { return i + 1 < argc ? (++i, true) : false; };
        if (arg == "--lens" && needValue()) {
            options.lensPath = value;
        } else if (arg == "--frames" && needValue()) {
            if (!parseInt(value, options.frames) || options.frames < 0)
                return usage();
        } else if (arg == "--size" && needValue()) {
            std::vector<std::string> parts;
            if (!parseList(value, 'x', parts) || parts.size() != 2 || !parseInt(parts[0], options.width) ||
                !parseInt(parts[1], options.height) || options.width <= 0 || options.height <= 0 ||
                options.width > 8192 || options.height > 8192)
                return usage();
        } else if (arg == "--picture" && needValue()) {
            options.picturePath = value;
        } else if (arg == "--png-dir" && needValue()) {
            options.pngDir = value;
        } else if (arg == "--save" && needValue()) {
            std::vector<std::string> parts;
            parseList(value, ',', parts);
            for (const auto& part : parts) {
                int frame = 0;
                if (!parseInt(part, frame))
                    return usage();
                options.saveFrames.insert(frame);
            }
        } else if (arg == "--write-example-lens" && needValue()) {
            exampleLens = value;
        } else if (arg == "--marker") {
            marker = true;
        } else if (arg == "--face-events") {
            faceEvents = true;
        } else if (arg == "--audio-effect") {
            audioEffect = true;
        } else if (arg == "--audio-effect-params" && needValue()) {
            audioEffect = true;
            std::stringstream list{value};
            std::string pair;
            while (std::getline(list, pair, ',')) {
                const auto equals = pair.find('=');
                if (equals == std::string::npos || equals == 0)
                    return usage();
                audioParams.emplace_back(pair.substr(0, equals), readFloat(pair.substr(equals + 1)));
            }
        } else if (arg == "--orbiting-sound" && needValue()) {
            orbitingSound = value;
        } else if (arg == "--neural-model" && needValue()) {
            neuralModel = value;
        } else if (arg == "--head" && needValue()) {
            head = value;
        } else if (arg == "--speaker-out" && needValue()) {
            options.speakerOut = value;
        } else if (arg == "--record-frames" && needValue()) {
            int frames = 0;
            if (!parseInt(value, frames) || frames <= 0)
                return usage();
            recordFrames = frames;
        } else if (arg == "--record-scale" && needValue()) {
            recordScale = readFloat(value);
            if (!(recordScale > 0.0f && recordScale <= 1.0f)) {
                std::fprintf(stderr, "lens-host: --record-scale takes a number above 0 and at most 1, not \"%s\"\n",
                             value.c_str());
                return 2;
            }
        } else if (arg == "--video-codecs") {
            options.videoCodecs = true;
        } else if (arg == "--cache-dir" && needValue()) {
            options.cacheDir = value;
        } else if (arg == "--keep-cache" && needValue()) {
            options.keepCacheIn = value;
        } else if (arg == "--real-time") {
            options.realTime = true;
        } else if (arg == "--keyword-model" && needValue()) {
            keywordModel = value;
        } else if (arg == "--keywords" && needValue()) {
            std::stringstream list(value);
            for (std::string word; std::getline(list, word, ',');)
                keywords.push_back(word);
        } else if (arg == "--keyword-threshold" && needValue()) {
            keywordThreshold = readFloat(value);
        } else if (arg == "--audio-in" && needValue()) {
            options.audioIn = value;
        } else if (arg == "--audio-out" && needValue()) {
            options.audioOut = value;
        } else if (arg == "--back-end" && needValue()) {
            if (value != "opengl" && value != "vulkan")
                return usage();
            options.vulkan = value == "vulkan";
        } else if (arg == "--colour" && needValue()) {
            colour = parseColour(value);
            if (!colour) {
                std::fprintf(stderr, "lens-host: --colour takes r,g,b,a, four numbers from 0 to 1, not \"%s\"\n",
                             value.c_str());
                return 2;
            }
        } else {
            return usage();
        }
    }
    if (options.audioIn.empty() && !options.audioOut.empty())
        return usage();
    try {
        if (!exampleLens.empty()) {
            std::string work = exampleLens + ".d";
            BV::Diorel::Infrastructure::SceneLensDescription description;
            description.clearColor = colour;
            if (marker)
                description.marker = BV::Diorel::Infrastructure::SceneLensMarker{};
            if (faceEvents)
                description.scripts.push_back(faceEventsScript());
            if (audioEffect) {
                description.audioEffect = BV::Diorel::Infrastructure::SceneLensAudioEffect{
                    {{"MULTI_EQ_ACTIVE", 1}, {"MULTI_EQ_BAND5_GAIN", 12}, {"PEAK_LIMITER_ACTIVE", 1}}};
                if (!audioParams.empty())
                    description.audioEffect->parameters = {audioParams.begin(), audioParams.end()};
            }
            if (!orbitingSound.empty())
                description.orbitingSound = BV::Diorel::Infrastructure::SceneLensOrbitingSound{orbitingSound};
            if (!neuralModel.empty()) {
                std::ifstream file(neuralModel, std::ios::binary);
                if (!file)
                    throw std::runtime_error("cannot read " + neuralModel);
                description.neuralModel = BV::Diorel::Infrastructure::SceneLensNeuralModel{
                    std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())};
            }
            if (recordFrames)
                description.videoRecording =
                    BV::Diorel::Infrastructure::SceneLensVideoRecording{*recordFrames, recordScale};
            if (!keywordModel.empty())
                description.keywordTrigger =
                    BV::Diorel::Infrastructure::SceneLensKeywordTrigger{keywordModel, keywords, keywordThreshold};
            if (head)
                description.head = BV::Diorel::Infrastructure::SceneLensHead{*head};
            BV::Diorel::Infrastructure::writeSceneLensArchive(description, work, exampleLens);
            std::filesystem::remove_all(work);
            std::printf("wrote %s\n", exampleLens.c_str());
            return 0;
        }
        if (!options.pngDir.empty())
            std::filesystem::create_directories(options.pngDir);
        double total = 0;
        int count = 0;
        LensHost::run(options, [&](const LensHost::FrameReport& frame) {
            total += frame.milliseconds;
            ++count;
            std::printf("frame %d: %.3f ms%s%s\n", frame.index, frame.milliseconds,
                        frame.savedPng.empty() ? "" : " -> ", frame.savedPng.c_str());
        });
        if (count)
            std::printf("%d frames, %.3f ms per frame\n", count, total / count);
        return 0;
    } catch (const std::exception& error) {
        // The tool's own errors name it already.
        const std::string text = error.what();
        std::fprintf(stderr, "%s%s\n", text.rfind("lens-host: ", 0) == 0 ? "" : "lens-host: ", text.c_str());
        return 1;
    }
}
