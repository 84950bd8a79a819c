#pragma once
// A graph model made to take its picture in the other colour order: every
// convolution that reads the named placeholder gets the first and third
// input channels of its filter swapped, so a network trained on red-green-blue
// gives the same outputs on the same picture fed blue-green-red (and RGBA on
// BGRA). Refusals are UserVisibleExceptions naming the model and the node.

#include <string>

namespace tensorflow {
class GraphDef;
}

namespace ZavaVid::ModelConversion::GraphModel {

// `input` names a placeholder (or "name:0"). Refused: no such placeholder, a
// reader of it that is not a Conv2D on its picture, a filter that is not a
// float constant of 3 or 4 input channels, or one another node reads too.
void SwapInputColourOrder(tensorflow::GraphDef& graph, const std::string& input, const std::string& source);

}  // namespace ZavaVid::ModelConversion::GraphModel
