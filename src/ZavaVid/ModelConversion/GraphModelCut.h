#pragma once
// A graph model's part between named tensors: cut inputs become placeholders
// (of a given shape, else the one the graph records, else the one the part
// feeding them converts to), and only what the named outputs need from them
// stays. Names are the read graph's nodes ("name" or "name:0").
// Refusals are UserVisibleExceptions naming the tensor.

#include <string>
#include <vector>

#include "src/ZavaVid/Tensor.h"

namespace tensorflow {
class GraphDef;
}

namespace ZavaVid::ModelConversion::GraphModel {

struct CutInput {
    std::string name;
    TensorShape shape;  // unspecified: recorded or inferred
};

struct Cut {
    std::vector<CutInput> inputs;  // none: the graph's own placeholders
    std::vector<std::string> outputs;
};

// "a,b=1x16x16x32" (NHWC extents after '=') and "c,d" into a cut; throws
// UserVisibleException for an empty name or a shape that is not four
// positive extents.
Cut ParseCut(const std::string& inputs, const std::string& outputs);

// The part of `graph` the cut asks for. Throws for an unknown tensor, an
// output the cut inputs leave unfed (it needs a placeholder that is not one
// of them), a cut input no output needs, and an input whose shape can be
// neither found nor inferred.
tensorflow::GraphDef CutGraph(const tensorflow::GraphDef& graph, const Cut& cut, const std::string& source);

}  // namespace ZavaVid::ModelConversion::GraphModel
