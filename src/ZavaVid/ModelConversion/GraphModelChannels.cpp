/*
 * Makes a TensorFlow graph accept pictures with channels 0 and 2 exchanged by changing weights,
 * with no added node. A convolution sums over its input channels, so exchanging the filter's
 * weights for two channels has the same effect as exchanging those channels in the picture.
 * SwapInputColourOrder first checks the placeholder and everything that reads it, collecting the
 * filters, and then rewrites each filter constant. Each error message starts with the given
 * source.
 */
#include "src/ZavaVid/ModelConversion/GraphModelChannels.h"

#include <cstring>
#include <vector>

#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/TensorFlowUtils.h"
#include "tensorflow/graph.pb.h"

namespace ZavaVid::ModelConversion::GraphModel {
namespace {

[[noreturn]] void fail(const std::string& source, const std::string& message) {
    throw UserVisibleException(source + ": " + message);
}

// Reduces an input reference to its node name: "^conv" (a control input) and "conv:0" (an output
// index) both become "conv".
std::string nodeOf(const std::string& tensor) {
    std::string name = tensor;
    if (!name.empty() && name.front() == '^')
        name.erase(0, 1);
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(0, colon);
}

// The filter's values with input channels 0 and 2 swapped (HWIO).
void swapFilterChannels(tensorflow::NodeDef& filter, const std::string& source) {
    // The filter must itself be the float constant; one read through another node, such as
    // Identity, is refused.
    auto value = filter.mutable_attr()->find("value");
    if (filter.op() != "Const" || value == filter.mutable_attr()->end() || !value->second.has_tensor() ||
        value->second.tensor().dtype() != tensorflow::DT_FLOAT)
        fail(source, "filter '" + filter.name() + "' is not a float constant");
    const TensorFlowUtils::TensorView<float> view(value->second.tensor());
    const std::vector<int>& dims = view.dims();
    if (dims.size() != 4 || (dims[2] != 3 && dims[2] != 4))
        fail(source, "filter '" + filter.name() + "' does not take 3 or 4 input channels");
    std::vector<float> values(static_cast<std::size_t>(view.size()));
    for (int i = 0; i < view.size(); ++i)
        values[static_cast<std::size_t>(i)] = view[i];
    // The values run by height, width, input, output, so each position is a block of inputs *
    // outputs values. With 3 inputs and 2 outputs, values 0 and 1 of a block trade places with 4
    // and 5, while 2 and 3 stay. A fourth input channel stays too.
    const std::size_t outputs = static_cast<std::size_t>(dims[3]), inputs = static_cast<std::size_t>(dims[2]);
    for (std::size_t base = 0; base < values.size(); base += inputs * outputs)
        for (std::size_t o = 0; o < outputs; ++o)
            std::swap(values[base + o], values[base + 2 * outputs + o]);
    tensorflow::TensorProto& tensor = *value->second.mutable_tensor();
    // The values may have come from this list; it is emptied so that the raw content written below
    // is the only copy. Type and shape stay as they were.
    tensor.clear_float_val();
    std::string content(values.size() * sizeof(float), '\0');
    std::memcpy(content.data(), values.data(), content.size());
    tensor.set_tensor_content(std::move(content));
}

}  // namespace

void SwapInputColourOrder(tensorflow::GraphDef& graph, const std::string& input, const std::string& source) {
    const std::string placeholder = nodeOf(input);
    bool found = false;
    for (const tensorflow::NodeDef& node : graph.node())
        found = found || (node.name() == placeholder && node.op() == "Placeholder");
    if (!found)
        fail(source, "no placeholder '" + placeholder + "' to swap the colour order of");
    std::vector<std::string> filters;
    for (const tensorflow::NodeDef& node : graph.node())
        for (int i = 0; i < node.input_size(); ++i) {
            if (nodeOf(node.input(i)) != placeholder)
                continue;
            // The picture must be the convolution's first input. Used as a filter, or as a control
            // input, it is refused as well.
            if (node.op() != "Conv2D" || i != 0 || node.input_size() < 2)
                fail(source, "'" + node.name() + "' (" + node.op() +
                                 ") reads the picture: only convolutions can take the other colour order");
            filters.push_back(nodeOf(node.input(1)));
        }
    if (filters.empty())
        fail(source, "nothing reads '" + placeholder + "'");
    for (const std::string& filter : filters) {
        // Counts every reference, control inputs included. A second reader would get the changed
        // weights too, and a filter shared by two convolutions on the picture would be swapped
        // twice, back to where it began.
        int readers = 0;
        for (const tensorflow::NodeDef& node : graph.node())
            for (const std::string& in : node.input())
                readers += nodeOf(in) == filter;
        if (readers != 1)
            fail(source, "filter '" + filter + "' is read by other nodes too");
        tensorflow::NodeDef* filterNode = nullptr;
        for (tensorflow::NodeDef& node : *graph.mutable_node())
            if (node.name() == filter)
                filterNode = &node;
        if (filterNode == nullptr)
            fail(source, "no filter '" + filter + "'");
        swapFilterChannels(*filterNode, source);
    }
}

}  // namespace ZavaVid::ModelConversion::GraphModel
