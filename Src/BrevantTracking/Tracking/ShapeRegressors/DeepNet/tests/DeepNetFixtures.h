#pragma once
// Tiny landmark networks written with the engine's test writer, and pictures whose
// heat maps peak at known cells.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/DeepNetRegressor.h"

namespace BV::Testing {

// Patch side of the fixtures' networks.
inline constexpr int PATCH = 16;

// "data" (PATCH × PATCH × 3) → 1×1 convolution "heat": heat map i = 40·channel i − 20,
// i = 0, 1, so a bright pixel of channel i is landmark i's hot cell.
std::string heatNetwork();
// The heat network's maps padded with zeros ("maps"): `top` rows above, `right` columns
// to the right.
std::string paddedHeatNetwork(int top, int right);
// "data" (PATCH × PATCH × 2) → 1×1 convolution "swap": the two channels exchanged.
std::string swapNetwork();

DeepNetModelDescriptor descriptorOf(std::string const& network, DeepNetInputDimensions dimensions,
                                    std::string const& output, std::int32_t backend = 1);

// A regressor of `version` over the heat network (and the swap network when `chain`),
// mean shape of two landmarks, scale factor 1.
DeepNetRegressor heatRegressor(int version, bool chain = false, std::int32_t backend = 1);

// Black 3-channel picture; channel 0 lit at `first`, channel 1 at `second`.
cv::Mat spotsPicture(cv::Point first, cv::Point second);

// A nearest-pixel decorator of every channel that keeps the picture alive.
NnInterpolation allChannelsOver(cv::Mat const& picture);

// Two landmarks (−1, −1) and (1, 1) placed so patch pixel (u, v) is image (43 + u, 43 + v).
Shape2D faceOverPatch();

// A context with a temporary directory and, when given, initialization parameters.
Object contextWith(Dynamic const& parameters = Dynamic(None{}));

// A constants file of the attention face mesh in the shapes the conversion writes (values
// that make a plausible window: a 16x16 grid, clamps into the 48x48 feature map).
nlohmann::json attentionConstants();

// The attention face mesh's files in `folder`: a backbone whose mesh is a ring about the
// input's centre whatever it is shown and whose face flag is `faceLogit` plus
// `brightnessWeight` times the patch's mean first channel (0 to 1), region heads that place
// every point at their window's origin, and attentionConstants().
void writeAttentionMesh(std::string const& folder, float faceLogit, float brightnessWeight = 0);

}  // namespace BV::Testing
