#pragma once
// The network: loads an engine model, makes one node per layer, wires them by
// blob name and runs them in order on the caller's thread, giving every
// intermediate back to the workspace after its last reader.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dnn/BaseNode.h"
#include "dnn/Buffer.h"
#include "dnn/FusedPRelu.h"
#include "dnn/Train.h"

namespace protobuf_dnn {
class NetParameter;
}

namespace dnn {
class Workspace;

class Dnn {
public:
    using InputMap = std::unordered_map<std::string, std::shared_ptr<Buffer>>;
    using OptimizerPtr = std::shared_ptr<core::train::Optimizer<float>>;
    using LossPtr = std::shared_ptr<core::train::LossFunction<float>>;

    Dnn();
    virtual ~Dnn();
    Dnn(const Dnn&) = delete;
    Dnn& operator=(const Dnn&) = delete;

    void new_dnn_from_proto(const std::string& path);
    void new_dnn_from_stream(std::istream& stream);
    void new_dnn_from_proto_bytes(const unsigned char* data, std::int32_t size);
    void new_dnn_from_net_parameter(std::unique_ptr<protobuf_dnn::NetParameter> parameter);
    void setAllConvNode4Caffe();

    void runBuffers(const InputMap& inputs, const std::vector<int>& outputIndices,
                    std::vector<std::shared_ptr<Buffer>>* results, const std::shared_ptr<Buffer>& target = {},
                    const OptimizerPtr& optimizer = {}, const LossPtr& loss = {});
    void runBuffers(const InputMap& inputs, const std::vector<std::string>& outputNames,
                    std::vector<std::shared_ptr<Buffer>>* results, const std::shared_ptr<Buffer>& target = {},
                    const OptimizerPtr& optimizer = {}, const LossPtr& loss = {});
    void runBuffer(const std::shared_ptr<Buffer>& input, const std::vector<std::string>& outputNames,
                   std::vector<std::shared_ptr<Buffer>>* results, const std::shared_ptr<Buffer>& target = {},
                   const OptimizerPtr& optimizer = {}, const LossPtr& loss = {});
    void runBuffer(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>* result,
                   const std::shared_ptr<Buffer>& target = {}, const OptimizerPtr& optimizer = {},
                   const LossPtr& loss = {});
    std::string getNetParameter() const;

    using InputRef = std::pair<std::int32_t, std::int32_t>;  // (producer, output slot)

    std::int32_t callerValue = 0;
    std::vector<std::shared_ptr<BaseNode>> nodes;
    std::int32_t layerCount = 0;
    std::vector<std::vector<std::string>> topNames;
    std::vector<std::vector<InputRef>> nodeInputs;
    std::unordered_map<std::string, std::int32_t> layerIndexByName;
    std::vector<std::vector<std::int32_t>> consumerCounts;
    std::unique_ptr<Buffer> meanBuffer;
    bool meanPerChannel = false;
    bool callerFlag = false;
    Dimensions firstInputDims;
    std::vector<Dimensions> inputDims;
    std::shared_ptr<Workspace> workspace;
    std::vector<std::string> labels;
    std::unique_ptr<protobuf_dnn::NetParameter> netParameter;
    std::vector<std::vector<std::shared_ptr<Buffer>>> producedBuffers;
    std::vector<std::string> inputNames;
    // Each PReLU folded into its producer (a float convolution or two-input sum whose only
    // reader it is): the producer's index and what the two share. Not for trained models.
    std::vector<std::pair<std::int32_t, std::shared_ptr<FusedPRelu>>> fusedActivations;

private:
    void fuseActivations();
    struct SingleInputHold {
        SingleInputHold(Dnn& dnn, const std::shared_ptr<Buffer>& input);
        ~SingleInputHold();
        SingleInputHold(const SingleInputHold&) = delete;
        SingleInputHold& operator=(const SingleInputHold&) = delete;
        InputMap& map;
    };

    // What a run works in, kept between runs so that a run at a size the
    // network has met allocates nothing: the consumer counts it counts down,
    // the inputs given, one node's inputs, outputs and releasable inputs, and
    // the results of the last run, refilled when the caller has let them go.
    std::vector<std::vector<std::int32_t>> runCounts_;
    std::vector<char> runGiven_;
    BufferList runInputs_, runOutputs_;
    std::vector<char> runReleasable_;
    std::vector<std::shared_ptr<Buffer>> lastResults_;
    // The result each place had before its last one, for a caller still holding that.
    std::vector<std::shared_ptr<Buffer>> spareResults_;
    std::vector<int> runOutputIndices_;
    InputMap runSingleInput_;
    std::vector<std::shared_ptr<Buffer>> runLastResults_;
    std::vector<int> runLastIndex_;
    std::size_t longestName_ = 0;
};

}  // namespace dnn
