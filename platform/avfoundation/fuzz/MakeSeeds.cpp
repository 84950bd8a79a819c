// Writes the media fuzzer's seeds: quor_platform_avfoundation_fuzz_seeds <seeds folder>.
// Each is a hint byte (the fuzzer's table: 0 none, 1 MPEG-4, 2 WAVE, 3 MP3) and a small
// clip or sound made by the stand-in's own writer.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/avfoundation/tests/support/ClipWriter.h"

using namespace Platform::AV::Testing;

namespace {
bool save(const std::filesystem::path& path, char hint, const std::string& content) {
    if (content.empty())
        return false;
    std::ofstream(path, std::ios::binary) << hint << content;
    return true;
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seeds folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::filesystem::create_directories(root);
    const std::filesystem::path work = std::filesystem::temp_directory_path() / "avfoundation-seeds";
    std::filesystem::create_directories(work);
    ClipOptions silent;
    silent.width = 16;
    silent.height = 16;
    silent.frames = 3;
    ClipOptions sounding = silent;
    sounding.sound = true;
    sounding.frames = 2;
    bool ok = save(root / "clip.mp4", 1, contentOf(writeClip((work / "clip.mp4").string(), silent)));
    ok = save(root / "clip-sound.mp4", 0, contentOf(writeClip((work / "clip-sound.mp4").string(), sounding))) && ok;
    ok = save(root / "tone.wav", 2, wavTone(440, 0.02)) && ok;
    ok = save(root / "tone.mp2", 3, mpegAudioTone(440, 3)) && ok;
    std::filesystem::remove_all(work);
    return ok ? 0 : 1;
}
