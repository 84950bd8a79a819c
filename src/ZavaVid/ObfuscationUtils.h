#pragma once
// Model-stream scrambling: XOR of each 4096-byte block with one key byte from
// a Mersenne Twister on a fixed seed, its own inverse. Scrambled engine models
// begin with the header "obfs". This hides the bytes; it protects nothing.

#include <iosfwd>

namespace ZavaVid {

namespace ObfuscationSettings {
constexpr unsigned SEED = 0x5A7A0B5Du;
constexpr unsigned BLOCK_SIZE = 4096;
constexpr char HEADER[4] = {'o', 'b', 'f', 's'};
}  // namespace ObfuscationSettings

class ObfuscationUtils {
public:
    // Transforms the input from its current position to its end into output.
    static void Obfuscate(std::istream& input, std::ostream& output);
    static void Deobfuscate(std::istream& input, std::ostream& output);
    // True when the next four bytes are the header, leaving the stream after
    // it; else false, the stream rewound to its start (position 0).
    static bool CheckObfuscationHeader(std::istream& input);
    static void WriteObfuscationHeader(std::ostream& output);
};

}  // namespace ZavaVid
