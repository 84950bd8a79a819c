/*
 * Checks a Core ML model file and writes it out as a folder that keeps the description apart from
 * the network. CompileModel clears the target, uses up a planned failure if one is waiting, parses
 * the protobuf and passes it to checkModel. That walks the layers in order, remembers which names
 * already exist and has checkWeights compare stored values with declared shapes. Problems are
 * thrown as runtime_error, and nothing is written until the whole model has passed. The one piece
 * of shared state is the count of planned failures.
 */
#include "platform/coreml/CoreMLCompiler.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unordered_set>

#include "coreml/Model.pb.h"
#include "platform/coreml/CoreMLSupport.h"

namespace quor::coreml {

namespace Spec = ::CoreML::Specification;
using Layer = Spec::NeuralNetworkLayer;

namespace {
// Atomic because a test may set it while compilations on other threads count it down.
std::atomic<int> g_failures{0};

[[noreturn]] void refuse(const std::string& what) { throw std::runtime_error("Core ML compilation: " + what); }

// The specification version a layer kind needs; 0 for kinds we never write.
int versionNeeded(Layer::LayerCase kind) {
    // checkModel compares the result with the version the system offers. A kind missing from this
    // list falls through to 0 and is refused, so a new layer kind has to be entered here before
    // models can use it.
    switch (kind) {
        case Layer::kConvolution:
        case Layer::kPooling:
        case Layer::kActivation:
        case Layer::kInnerProduct:
        case Layer::kBatchnorm:
        case Layer::kSoftmax:
        case Layer::kPadding:
        case Layer::kUpsample:
        case Layer::kUnary:
        case Layer::kAdd:
        case Layer::kMultiply:
        case Layer::kMax:
        case Layer::kMin:
        case Layer::kReduce:
        case Layer::kLoadConstant:
        case Layer::kReshape:
        case Layer::kFlatten:
        case Layer::kPermute:
        case Layer::kConcat:
        case Layer::kSlice: return 1;
        case Layer::kCustom: return 2;
        case Layer::kResizeBilinear: return 3;
        case Layer::kClip:
        case Layer::kSin:
        case Layer::kCos:
        case Layer::kMinBroadcastable:
        case Layer::kMaxBroadcastable:
        case Layer::kAddBroadcastable:
        case Layer::kDivideBroadcastable:
        case Layer::kMultiplyBroadcastable:
        case Layer::kSubtractBroadcastable:
        case Layer::kConcatND:
        case Layer::kLoadConstantND:
        case Layer::kReduceMax:
        case Layer::kReduceMin:
        case Layer::kReduceSum:
        case Layer::kReduceMean: return 4;
        default: return 0;
    }
}

// Puts both numbers into the message, so a wrong shape can be told from missing data.
void expectCount(const Layer& layer, const char* what, std::uint64_t have, std::uint64_t want) {
    if (have != want)
        refuse("layer '" + layer.name() + "' has " + std::to_string(have) + " " + what + " values, its shape needs " +
               std::to_string(want));
}

std::uint64_t product(const google::protobuf::RepeatedField<std::uint64_t>& extents) {
    std::uint64_t n = 1;
    for (std::uint64_t e : extents) {
        // Tests by division before multiplying, so the product cannot overflow. With n at 2^39 and
        // e at 4 the limit is 2^38, so the result is 0. The zero test comes first to keep the
        // division valid. An empty list gives 1, the size of a scalar.
        if (e == 0 || n > (std::uint64_t{1} << 40) / e)
            return 0;
        n *= e;
    }
    return n;
}

void checkWindow(const Layer& layer, const google::protobuf::RepeatedField<std::uint64_t>& kernel,
                 const google::protobuf::RepeatedField<std::uint64_t>& stride, bool global) {
    // The size is tested first, so the two index reads happen only when both entries exist.
    // Strides are required even for global pooling.
    if (stride.size() != 2 || stride[0] == 0 || stride[1] == 0)
        refuse("layer '" + layer.name() + "' needs two positive strides");
    // Global pooling covers the whole input, so its kernel sizes are not looked at.
    if (!global && (kernel.size() != 2 || kernel[0] == 0 || kernel[1] == 0))
        refuse("layer '" + layer.name() + "' needs two positive kernel sizes");
}

void checkWeights(const Layer& layer) {
    switch (layer.layer_case()) {
        case Layer::kConvolution: {
            const auto& c = layer.convolution();
            checkWindow(layer, c.kernelsize(), c.stride(), false);
            // An unset group count reads as 0 in protobuf. Taking it as 1 also keeps the remainder
            // and the division below from dividing by zero.
            const std::uint64_t groups = c.ngroups() ? c.ngroups() : 1;
            if (c.outputchannels() == 0 || c.kernelchannels() == 0 || c.outputchannels() % groups)
                refuse("layer '" + layer.name() + "' has channels its groups do not divide");
            // Both entries exist, because checkWindow has already refused any other kernel.
            const std::uint64_t window = c.kernelsize(0) * c.kernelsize(1);
            // Only the transposed form divides by the groups here. With 64 outputs, 32 kernel
            // channels and a 3 by 3 window, a convolution needs 64 * 32 * 9 = 18432 weights; a
            // deconvolution in 2 groups needs 32 * 32 * 9 = 9216.
            const std::uint64_t want = c.isdeconvolution() ? c.kernelchannels() * (c.outputchannels() / groups) * window
                                                           : c.outputchannels() * c.kernelchannels() * window;
            // Counts plain float values, so weights stored in half precision or quantized form
            // show up as 0 and are refused.
            expectCount(layer, "weight", c.weights().floatvalue_size(), want);
            if (c.hasbias())
                expectCount(layer, "bias", c.bias().floatvalue_size(), c.outputchannels());
            break;
        }
        case Layer::kPooling:
            checkWindow(layer, layer.pooling().kernelsize(), layer.pooling().stride(), layer.pooling().globalpooling());
            break;
        case Layer::kInnerProduct: {
            const auto& p = layer.innerproduct();
            // One weight for each pair of input and output: 512 inputs and 10 outputs need 5120.
            expectCount(layer, "weight", p.weights().floatvalue_size(), p.inputchannels() * p.outputchannels());
            if (p.hasbias())
                expectCount(layer, "bias", p.bias().floatvalue_size(), p.outputchannels());
            break;
        }
        case Layer::kBatchnorm: {
            const auto& b = layer.batchnorm();
            expectCount(layer, "gamma", b.gamma().floatvalue_size(), b.channels());
            expectCount(layer, "beta", b.beta().floatvalue_size(), b.channels());
            // A layer that computes mean and variance from its input needs no stored ones.
            if (!b.computemeanvar()) {
                expectCount(layer, "mean", b.mean().floatvalue_size(), b.channels());
                expectCount(layer, "variance", b.variance().floatvalue_size(), b.channels());
            }
            break;
        }
        case Layer::kActivation:
            // One slope is enough to pass; the number is not compared with the channels.
            if (layer.activation().has_prelu() && layer.activation().prelu().alpha().floatvalue_size() == 0)
                refuse("layer '" + layer.name() + "' has no slopes");
            break;
        case Layer::kLoadConstant:
            // An extent of zero or a product above 2^40 comes back as 0, so a constant that holds
            // any data then fails the comparison.
            expectCount(layer, "constant", layer.loadconstant().data().floatvalue_size(),
                        product(layer.loadconstant().shape()));
            break;
        case Layer::kLoadConstantND:
            expectCount(layer, "constant", layer.loadconstantnd().data().floatvalue_size(),
                        product(layer.loadconstantnd().shape()));
            break;
        case Layer::kUpsample: {
            const auto& f = layer.upsample().scalingfactor();
            if (f.size() != 2 || f[0] == 0 || f[1] == 0)
                refuse("layer '" + layer.name() + "' needs two positive scaling factors");
            break;
        }
        case Layer::kPermute:
            if (layer.permute().axis_size() != 4)
                refuse("layer '" + layer.name() + "' needs four axes");
            break;
        default: break;
    }
}

void checkModel(const Spec::Model& model, int systemVersion) {
    if (!model.has_neuralnetwork() || model.neuralnetwork().layers_size() == 0)
        refuse("the model is no neural network with layers");
    const auto& description = model.description();
    if (description.input_size() == 0 || description.output_size() == 0)
        refuse("the model declares no inputs or no outputs");
    // Names that exist so far: first the model inputs, then the outputs of each layer once it has
    // been checked.
    std::unordered_set<std::string> known;
    const bool exact = model.neuralnetwork().arrayinputshapemapping() == Spec::EXACT_ARRAY_MAPPING;
    for (const auto& input : description.input()) {
        const auto& array = input.type().multiarraytype();
        // Reading the array type before this test does no harm: protobuf returns a default object
        // for an unset field.
        if (!input.type().has_multiarraytype() || array.datatype() != Spec::ArrayFeatureType::FLOAT32)
            refuse("input '" + input.name() + "' is no float array");
        // Exact mapping asks for five extents per input, any other mapping for three.
        if (array.shape_size() != (exact ? 5 : 3))
            refuse("input '" + input.name() + "' has " + std::to_string(array.shape_size()) + " extents");
        for (std::int64_t e : array.shape())
            if (e <= 0)
                refuse("input '" + input.name() + "' has an extent that is not positive");
        known.insert(input.name());
    }
    for (const Layer& layer : model.neuralnetwork().layers()) {
        const int needed = versionNeeded(layer.layer_case());
        if (needed == 0)
            refuse("layer '" + layer.name() + "' is of no kind this system runs");
        if (needed > systemVersion)
            refuse("layer '" + layer.name() + "' needs specification version " + std::to_string(needed));
        // Layers must be listed in the order they run. A layer's own outputs are added only after
        // this check, so it cannot read itself or a later layer.
        for (const std::string& in : layer.input())
            if (!known.count(in))
                refuse("layer '" + layer.name() + "' reads '" + in + "', which no earlier layer writes");
        if (layer.output_size() == 0)
            refuse("layer '" + layer.name() + "' has no output");
        // Runs after the version test, so a layer of an unsupported kind is reported as such and
        // not by its weights.
        checkWeights(layer);
        known.insert(layer.output().begin(), layer.output().end());
    }
    for (const auto& output : description.output())
        if (!known.count(output.name()))
            refuse("output '" + output.name() + "' is written by no layer");
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One test covers both steps: if the file did not open, the stream is already in a failed
    // state and the write does nothing.
    if (!out)
        refuse("cannot write " + path.string());
}
}  // namespace

void CompileModel(const std::string& modelPath, const std::string& compiledPath) {
    if (!IsAvailable())
        throw std::runtime_error("Core ML is not available");
    std::error_code ignored;
    // Runs before anything that can refuse the model, so a failed compilation does not leave an
    // older result that looks current. The error code keeps a failed removal from throwing.
    std::filesystem::remove_all(compiledPath, ignored);
    // Takes one planned failure without going below zero. A failed exchange reloads left and the
    // loop tries again, so with a count of 1 and two threads here at once, exactly one of them is
    // refused.
    for (int left = g_failures.load(); left > 0;)
        if (g_failures.compare_exchange_weak(left, left - 1))
            refuse("the system could not compile the model now");
    std::ifstream file(modelPath, std::ios::binary);
    Spec::Model model;
    if (!file || !model.ParseFromIstream(&file))
        refuse("the model file " + modelPath + " cannot be read");
    // Comes before the folders are made, so a refused model leaves none behind.
    checkModel(model, SpecificationVersion());
    // The compiled form: the description, and the network in a folder of its own.
    std::filesystem::create_directories(std::filesystem::path(compiledPath) / "model");
    writeFile(std::filesystem::path(compiledPath) / "coremldata.bin", model.description().SerializeAsString());
    writeFile(std::filesystem::path(compiledPath) / "model" / "network.bin", model.neuralnetwork().SerializeAsString());
}

// Throws for any path without looking at it, so callers must be ready for the exception even after
// a successful compilation.
void LoadCompiledModel(const std::string&) { throw std::runtime_error("Core ML is not available"); }

// Sets the count and does not add to it: 2 followed by 1 leaves one failure, and 0 cancels those
// still waiting.
void FailNextCompilationsForTesting(int count) { g_failures.store(count); }

}  // namespace quor::coreml
