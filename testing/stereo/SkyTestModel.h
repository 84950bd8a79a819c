#pragma once
// A tiny sky-segmentation network written with the engine's test writer, in
// place of a trained one: a 1 x 1 convolution from the mean-subtracted
// picture (mean 127, blue first) to two class scores and a softmax, "image"
// in, "prob" out. Class 0 (ground) scores 0; class 1 (sky) scores
// (b + g - SKY_THRESHOLD) / 4 on the mean-subtracted blue and green, so
// bright blue areas (the planes scene's sky band, BGR 235, 206, 135) are sky
// and grey or dark ones are not.

#include <string>

namespace StereoTesting {

namespace SkyTestModel {
constexpr float SKY_THRESHOLD = 146.0f;  // blue + green above 400
constexpr float SCALE = 0.25f;
}  // namespace SkyTestModel

// The serialised network, with its input and output names.
std::string skyTestModel(const std::string& input = "image", const std::string& output = "prob");

// Writes the network as the non-quantized model file the sky detector looks
// for in `folder`; returns the file's path. Throws std::runtime_error when
// the file cannot be written.
std::string writeSkyModelFolder(const std::string& folder);
// The same network as the quantized model file ("data" in, "output_0" out), which the
// detector loads through the model manager.
std::string writeQuantizedSkyModelFolder(const std::string& folder);

}  // namespace StereoTesting
