#pragma once
// Spoken words and noises for the keyword fixtures: espeak-ng says a word, sox
// resamples it and makes noise; samples come back as mono floats.

#include <string>
#include <vector>

namespace KeywordTraining {

struct Voice {
    std::string name;  // an espeak-ng voice, variant included ("en+f2")
    int wordsPerMinute = 160;
    int pitch = 50;
};

// Runs a program with its arguments (no shell); throws std::runtime_error
// unless it exits with 0.
void runProgram(const std::vector<std::string>& arguments);

class SpeechClips {
public:
    // Intermediate files go to workFolder, which must exist.
    explicit SpeechClips(std::string workFolder);

    // The word as espeak-ng says it, resampled by sox to `rate`.
    std::vector<float> say(const std::string& word, const Voice& voice, int rate) const;
    // sox's "whitenoise", "pinknoise" or "brownnoise" at the amplitude `volume`.
    std::vector<float> noise(const std::string& kind, double seconds, double volume, int rate) const;
    // A 32-bit float mono WAV.
    void writeWav(const std::string& path, const std::vector<float>& samples, int rate) const;

private:
    std::vector<float> convertToRaw(const std::vector<std::string>& input, const std::vector<std::string>& effects,
                                    int rate) const;

    std::string workFolder_;
};

}  // namespace KeywordTraining
