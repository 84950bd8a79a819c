/*
 * Builds small ONNX models in memory, serializes them and loads them back through
 * LoadNetworkDefinition, then checks the reported inputs, outputs and shapes, or the exact text of
 * the refusal. addValue declares a graph input or output, and messageOf reduces a load to its
 * error text. The last test runs a Python script that writes model files to a temporary folder, so
 * it also needs an interpreter and that script.
 */
#include <gtest/gtest.h>

#include <onnx/onnx_pb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/OnnxNetworkDefinition.h"
#include "src/ZavaVid/ZavaVid.h"
#include "testing/base/TempFolder.h"

using namespace ZavaVid;

namespace {
// dims: a value per entry, -1 for a symbolic dimension.
void addValue(google::protobuf::RepeatedPtrField<onnx::ValueInfoProto>* list, const std::string& name,
              std::vector<long> dims, int elemType = onnx::TensorProto::FLOAT) {
    auto* value = list->Add();
    value->set_name(name);
    auto* tensor = value->mutable_type()->mutable_tensor_type();
    tensor->set_elem_type(elemType);
    for (long d : dims) {
        // The shape field is first touched inside this loop, so empty dims leave it unset. The {}
        // refusal case below goes through that path.
        auto* dim = tensor->mutable_shape()->add_dim();
        if (d < 0)
            dim->set_dim_param("N");
        else
            dim->set_dim_value(d);
    }
}

std::string serialized(const onnx::ModelProto& model) { return model.SerializeAsString(); }

// Gives "no exception" when the load succeeds, so a missing refusal shows up as a plain text
// mismatch. Exceptions of other types are not caught here and fail the calling test.
std::string messageOf(const std::string& bytes) {
    try {
        std::istringstream stream(bytes);
        LoadNetworkDefinition(stream, Backend::ONNX, false);
    } catch (const UserVisibleException& e) {
        return e.what();
    }
    return "no exception";
}
}  // namespace

TEST(ZavaVidOnnxDefinition, InputsSkipWeightsAndShapesAreWidened) {
    onnx::ModelProto model;
    auto* graph = model.mutable_graph();
    addValue(graph->mutable_input(), "image", {-1, 3, 224, 200});
    addValue(graph->mutable_input(), "W", {8, 3, 3, 3});
    // Sharing its name with an initializer marks W as a weight, so it is left out of the inputs
    // although the graph lists it there.
    graph->add_initializer()->set_name("W");
    addValue(graph->mutable_input(), "vector", {10});
    addValue(graph->mutable_output(), "scores", {1, 5});
    std::istringstream stream(serialized(model));
    auto definition = LoadNetworkDefinition(stream, Backend::ONNX, false);
    ASSERT_EQ(definition->GetInputs().size(), 2u);
    EXPECT_EQ(definition->GetInputs()[0].name, "image");
    // Shapes come back as width, height, channels, batch, the reverse of the ONNX order: {-1, 3,
    // 224, 200} gives 200, 224, 3 and a batch of 1 for the symbolic one. The rank-1 {10} puts its
    // 10 in channels and fills the rest with 1.
    EXPECT_EQ(definition->GetInputs()[0].shape, (TensorShape{200, 224, 3, 1}));
    EXPECT_EQ(definition->GetInputs()[1].shape, (TensorShape{1, 1, 10, 1}));
    EXPECT_EQ(definition->GetOutputs()[0].shape, (TensorShape{1, 1, 5, 1}));
    auto* onnxDefinition = dynamic_cast<NetworkDefinitions::Onnx*>(definition.get());
    ASSERT_NE(onnxDefinition, nullptr);
    EXPECT_EQ(onnxDefinition->GetModel()->graph().input(0).type().tensor_type().shape().dim(0).dim_value(), 1)
        << "the symbolic batch is rewritten on the model";
}

TEST(ZavaVidOnnxDefinition, RefusalsWordForWord) {
    struct Case {
        std::vector<long> dims;
        int type;
        const char* message;
    };
    // A symbolic dimension is accepted only as the batch: {1, -1, 4, 4} is refused while {-1, 3,
    // 224, 200} loads above. A zero extent gets the same text as a negative one.
    const Case cases[] = {
        {{1, 3, 0, 224}, onnx::TensorProto::FLOAT, "The ONNX network's input 'x' dimensions should be non-negative"},
        {{1, 3, 224}, onnx::TensorProto::FLOAT, "The ONNX network's input 'x' should have rank 4"},
        {{}, onnx::TensorProto::FLOAT, "The ONNX network's input 'x' should have rank 4"},
        {{1, 3, 4, 4}, onnx::TensorProto::INT64, "Onnx network input 'x' should have float data type"},
        {{1, -1, 4, 4}, onnx::TensorProto::FLOAT, "The ONNX network's input 'x' dimensions should be non-negative"},
    };
    for (const Case& c : cases) {
        onnx::ModelProto model;
        addValue(model.mutable_graph()->mutable_input(), "x", c.dims, c.type);
        EXPECT_EQ(messageOf(serialized(model)), c.message);
    }
    EXPECT_EQ(messageOf("\x08\xff\xff"), "Unable to parse ONNX proto");
}

TEST(ZavaVidOnnxDefinition, ModelsFromTheOnnxHelper) {
    QuorTesting::TempFolder folder;
    const std::filesystem::path dir{folder.path()};
    const std::string command =
        std::string(ZAVAVID_TEST_PYTHON3) + " " + ZAVAVID_TEST_SOURCE_DIR + "/make_onnx_models.py " + dir.string();
    // Stops the test here when the script fails, since the files opened below would not exist.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::ifstream conv(dir / "conv.onnx", std::ios::binary);
    auto definition = LoadNetworkDefinition(conv, Backend::ONNX, false);
    ASSERT_EQ(definition->GetInputs().size(), 1u);
    EXPECT_EQ(definition->GetInputs()[0].name, "image");
    EXPECT_EQ(definition->GetInputs()[0].shape, (TensorShape{6, 8, 3, 1}));
    ASSERT_EQ(definition->GetOutputs().size(), 1u);
    EXPECT_EQ(definition->GetOutputs()[0].shape, (TensorShape{6, 8, 2, 1}));

    std::ifstream ints(dir / "ints.onnx", std::ios::binary);
    std::stringstream bytes;
    // messageOf opens its own stream over a string, so the file is first read whole.
    bytes << ints.rdbuf();
    EXPECT_EQ(messageOf(bytes.str()), "Onnx network input 'ids' should have float data type");
}
