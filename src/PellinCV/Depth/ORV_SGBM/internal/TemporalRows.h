#pragma once
// One row of temporal smoothing, as plain loop and with the blend in 128-bit
// lanes; both give the same bits. Blocks of four whose first column j has
// j < cols - 4 use the weight table, the rest of the row the formula.

namespace ORV_STEREO::TemporalRows {

struct Weights {
    const float* table;  // 1024 entries
    float scale;         // entries per disparity unit
    float level;         // the formula's filtering level
};

void smoothScalar(const float* previous, float* current, int cols, const Weights& weights);
void smoothVector(const float* previous, float* current, int cols, const Weights& weights);

}  // namespace ORV_STEREO::TemporalRows
