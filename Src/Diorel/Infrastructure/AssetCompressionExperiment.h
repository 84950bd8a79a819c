#pragma once
// How persisted uploads are packed: the archive format switch and its compression level.

#include <cstdint>

#include "Src/Common/Experiment.h"

namespace BV::Experiment::V2AssetCompressionExperiment {

inline constexpr const char* ExperimentName = "V2_ASSET_COMPRESSION_TYPE";
inline constexpr Parameter CompressionTypeParameter{"compression_type", "LNS"};
inline constexpr Parameter CompressionLevelParameter{"compression_level", "1"};
inline constexpr int32_t MIN_LEVEL = 1;
inline constexpr int32_t MAX_LEVEL = 22;

// True without a provider, for an empty value and for exactly "LNS".
bool isLnsCompressionType(const ExperimentProvider* provider);
// 1 without a provider or for a value that is no number (logged); clamped to 1..22.
int32_t compressionLevel(const ExperimentProvider* provider);

}  // namespace BV::Experiment::V2AssetCompressionExperiment
