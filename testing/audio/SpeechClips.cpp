/*
 * Produces and stores audio by running external programs and passing samples through headerless
 * float files in the work folder. Speech and noise both end in convertToRaw, which has sox write
 * the file and reads it back; writing a WAV goes the opposite way. The file names are fixed, so
 * calls sharing a folder must not overlap.
 */
#include "testing/audio/SpeechClips.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace KeywordTraining {

// The list must hold at least the program name. The pointers in argv borrow the caller's strings,
// which outlive the child's start.
void runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments.front());
    int status = 0;
    // Waiting makes the output files complete on return. Death by a signal counts as a failure
    // too.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments.front() + " failed");
}

SpeechClips::SpeechClips(std::string workFolder) : workFolder_(std::move(workFolder)) {}

std::vector<float> SpeechClips::convertToRaw(const std::vector<std::string>& input,
                                             const std::vector<std::string>& effects, int rate) const {
    const std::string raw = workFolder_ + "/clip.f32";
    std::vector<std::string> command{"sox", "-q"};
    command.insert(command.end(), input.begin(), input.end());
    for (const char* option : {"-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", "-r"})
        command.emplace_back(option);
    command.push_back(std::to_string(rate));
    command.push_back(raw);
    // sox expects effects after the output file, so they cannot join the options above.
    command.insert(command.end(), effects.begin(), effects.end());
    runProgram(command);
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // The file has no header, so its size alone gives the sample count; an unreadable file gives
    // an empty result.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::vector<float> SpeechClips::say(const std::string& word, const Voice& voice, int rate) const {
    const std::string wav = workFolder_ + "/word.wav";
    runProgram({"espeak-ng", "-v", voice.name, "-s", std::to_string(voice.wordsPerMinute), "-p",
                std::to_string(voice.pitch), "-w", wav, word});
    return convertToRaw({wav}, {}, rate);
}

std::vector<float> SpeechClips::noise(const std::string& kind, double seconds, double volume, int rate) const {
    return convertToRaw({"-n"}, {"synth", std::to_string(seconds), kind, "vol", std::to_string(volume)}, rate);
}

void SpeechClips::writeWav(const std::string& path, const std::vector<float>& samples, int rate) const {
    const std::string raw = workFolder_ + "/out.f32";
    // The temporary stream closes at the end of this statement, so the samples are on disk before
    // sox opens the file.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(float)));
    runProgram({"sox", "-q", "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", "-r", std::to_string(rate),
                raw, "-e", "floating-point", "-b", "32", path});
}

}  // namespace KeywordTraining
