#include "src/ZavaVid/ObfuscationUtils.h"

#include <cstring>
#include <istream>
#include <ostream>
#include <random>

namespace ZavaVid {
namespace {
void transform(std::istream& input, std::ostream& output) {
    std::mt19937 generator(ObfuscationSettings::SEED);
    char block[ObfuscationSettings::BLOCK_SIZE];
    for (;;) {
        input.read(block, sizeof block);
        if (!input)
            break;
        const auto key = static_cast<char>(generator() & 0xFF);
        for (char& byte : block)
            byte ^= key;
        output.write(block, sizeof block);
    }
    const std::streamsize tail = input.gcount();
    const auto key = static_cast<char>(generator() & 0xFF);
    for (std::streamsize i = 0; i < tail; ++i)
        block[i] ^= key;
    output.write(block, tail);
}
}  // namespace

void ObfuscationUtils::Obfuscate(std::istream& input, std::ostream& output) { transform(input, output); }
void ObfuscationUtils::Deobfuscate(std::istream& input, std::ostream& output) { transform(input, output); }

bool ObfuscationUtils::CheckObfuscationHeader(std::istream& input) {
    char header[4] = {0, 0, 0, 0};
    input.read(header, sizeof header);
    if (std::memcmp(header, ObfuscationSettings::HEADER, sizeof header) == 0)
        return true;
    input.clear();
    input.get();
    // A stream of four bytes or fewer has nothing left to discard; it is rewound all the
    // same, so an empty model parses as an empty one.
    input.clear();
    input.seekg(0);
    return false;
}

void ObfuscationUtils::WriteObfuscationHeader(std::ostream& output) {
    output.write(ObfuscationSettings::HEADER, sizeof ObfuscationSettings::HEADER);
}

}  // namespace ZavaVid
