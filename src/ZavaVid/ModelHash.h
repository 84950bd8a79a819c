#pragma once
// Deterministic 64-bit hashes of model streams and of requested inputs and
// outputs, the same in every run (they name stored compiled models).

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "src/ZavaVid/ModelParams.h"

namespace ZavaVid {

std::uint64_t HashCombine(std::uint64_t hash, std::uint64_t value);
std::uint64_t StringHash(const std::string& text);
// Folds every line of the stream; leaves the stream at its end.
std::uint64_t HashModelStream(std::istream& stream);
// Folds each entry (ordered by name): its name and, unless all zero, its
// height, width and channels.
void HashModelInputsOutputs(std::uint64_t& hash, const std::vector<ModelInputOutput>& entries);

}  // namespace ZavaVid
