/*
 * Builds 64-bit hashes of a model's content and of its named inputs and outputs, by folding the
 * hash of each piece into a running value.
 */
#include "src/ZavaVid/ModelHash.h"

#include <algorithm>
#include <istream>

namespace ZavaVid {

// The result depends on the order of the calls; overflow wraps, as unsigned arithmetic does.
std::uint64_t HashCombine(std::uint64_t hash, std::uint64_t value) {
    return hash ^ (value + 0x9e3779b9ull + (hash << 6) + (hash >> 2));
}

std::uint64_t StringHash(const std::string& text) {
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    // Unsigned, so that bytes from 128 up are not sign-extended.
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Reads from the current position to the end, so a caller who needs the content again must rewind.
// An empty stream gives 0.
std::uint64_t HashModelStream(std::istream& stream) {
    std::uint64_t h = 0;
    std::string line;
    while (std::getline(stream, line))
        h = HashCombine(h, StringHash(line));
    return h;
}

void HashModelInputsOutputs(std::uint64_t& hash, const std::vector<ModelInputOutput>& entries) {
    // By name, so that the order the caller lists them in does not matter.
    std::vector<const ModelInputOutput*> sorted;
    for (const ModelInputOutput& entry : entries)
        sorted.push_back(&entry);
    // Stable, so entries of equal name keep the caller's order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
    for (const ModelInputOutput* e : sorted) {
        const ModelInputOutput& entry = *e;
        hash = HashCombine(hash, StringHash(entry.name));
        const TensorShape& s = entry.shape;
        if (s.width == 0 && s.height == 0 && s.channels == 0 && s.batch == 0)
            continue;
        hash = HashCombine(hash, static_cast<std::uint64_t>(s.height));
        hash = HashCombine(hash, static_cast<std::uint64_t>(s.width));
        hash = HashCombine(hash, static_cast<std::uint64_t>(s.channels));
    }
}

}  // namespace ZavaVid
