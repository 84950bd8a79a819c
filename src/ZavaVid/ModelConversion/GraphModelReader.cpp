/*
 * Builds a GraphDef ready for conversion from a graph model's JSON and its binary weight shards.
 * ReadFile loads the JSON and hands Read a callback that fetches shards from the model's folder;
 * Read does the rest without touching files itself. The order inside Read matters: weights are
 * attached to constants by node name before fused operations are split and the optional cut is
 * made, checkGraph then establishes the unique names nameOutputs depends on, and sorting comes
 * last because splitting appends nodes out of order. Errors surface as exceptions that name the
 * source.
 */
#include "src/ZavaVid/ModelConversion/GraphModelReader.h"

#include <google/protobuf/util/json_util.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/ModelFile.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/GraphModelCut.h"
#include "src/ZavaVid/ModelConversion/TensorFlowNetwork.h"
#include "tensorflow/graph.pb.h"

namespace ZavaVid::ModelConversion::GraphModel {
namespace {
using Json = nlohmann::json;

[[noreturn]] void fail(const std::string& source, const std::string& message) {
    throw UserVisibleException(source + ": " + message);
}

// nlohmann's parser keeps its own stack, but every later walk of the value
// recurses: refuse deep nesting before parsing.
void checkDepth(std::string_view text, const std::string& source) {
    // Objects and arrays share one counter: "[{" is depth 2. Brackets inside strings must not
    // count, hence the tracking of quotes.
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > Limits::MAX_JSON_DEPTH)
                fail(source, "JSON nested deeper than " + std::to_string(Limits::MAX_JSON_DEPTH) + " levels");
        } else if ((c == '}' || c == ']') && depth > 0) {
            // A stray closing bracket must not wrap the unsigned counter below zero; the parser
            // refuses such text later.
            --depth;
        }
    }
}

// "a:0" -> "a"; control inputs ("^a") are dropped by the caller.
std::string nodeOf(const std::string& input) {
    const std::size_t colon = input.find(':');
    return colon == std::string::npos ? input : input.substr(0, colon);
}

// type is what the graph sees and storage is how the bytes lie in the shards. They differ only for
// quantised weights, for example DT_FLOAT stored as uint8.
struct Weight {
    std::string name;
    std::vector<std::int64_t> shape;
    // Starting at 1 gives a scalar, whose shape is empty, one element.
    std::int64_t count = 1;
    tensorflow::DataType type = tensorflow::DT_INVALID;  // as stored in the graph
    std::string storage;                                 // float32, int32, bool, uint8, uint16, float16
    double scale = 1, min = 0;                           // affine dequantisation of uint8 and uint16
};

// The fallback of 1 is reached only by uint8 and bool, since readWeightEntry refuses names outside
// the six listed in Weight.
std::size_t storageBytes(const std::string& storage) {
    if (storage == "float32" || storage == "int32")
        return 4;
    if (storage == "uint16" || storage == "float16")
        return 2;
    return 1;  // uint8, bool
}

Weight readWeightEntry(const Json& entry, const std::string& source) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string())
        fail(source, "a weights manifest entry has no name");
    Weight w;
    w.name = entry["name"].get<std::string>();
    const std::string where = "weight '" + w.name + "'";
    if (!entry.contains("shape") || !entry["shape"].is_array())
        fail(source, where + " has no shape");
    for (const Json& d : entry["shape"]) {
        if (!d.is_number_integer() || d.get<std::int64_t>() < 0)
            fail(source, where + " has a dimension that is not a non-negative integer");
        const std::int64_t size = d.get<std::int64_t>();
        // Dividing the limit before multiplying keeps count within it and free of overflow. A zero
        // dimension skips the division and sets count to 0, where it stays, so the weight takes no
        // bytes.
        if (size > 0 && w.count > Limits::MAX_WEIGHT_ELEMENTS / size)
            fail(source, where + " has more than " + std::to_string(Limits::MAX_WEIGHT_ELEMENTS) + " elements");
        w.count *= size;
        w.shape.push_back(size);
    }
    const std::string dtype = entry.contains("dtype") && entry["dtype"].is_string() ? entry["dtype"].get<std::string>()
                                                                                    : std::string("(none)");
    if (dtype == "float32")
        w.type = tensorflow::DT_FLOAT;
    else if (dtype == "int32")
        w.type = tensorflow::DT_INT32;
    else if (dtype == "bool")
        w.type = tensorflow::DT_BOOL;
    else
        fail(source, where + " has the unsupported dtype '" + dtype + "'");
    // Without a quantization entry the bytes are already in the graph type; otherwise the stored
    // dtype replaces this below.
    w.storage = dtype;
    if (entry.contains("quantization")) {
        const Json& q = entry["quantization"];
        if (!q.is_object() || !q.contains("dtype") || !q["dtype"].is_string())
            fail(source, where + " has a quantization without a dtype");
        const std::string stored = q["dtype"].get<std::string>();
        if (w.type == tensorflow::DT_BOOL)
            fail(source, where + " is a quantised bool");
        // Half floats convert directly, so no scale or min is asked for.
        if (stored == "float16") {
            if (w.type != tensorflow::DT_FLOAT)
                fail(source, where + " stores float16 values for a " + dtype + " tensor");
        } else if (stored == "uint8" || stored == "uint16") {
            if (!q.contains("scale") || !q["scale"].is_number() || !q.contains("min") || !q["min"].is_number())
                fail(source, where + " has a " + stored + " quantization without scale and min");
            w.scale = q["scale"].get<double>();
            w.min = q["min"].get<double>();
            // With a finite scale and min, no code can decode to NaN.
            if (!std::isfinite(w.scale) || !std::isfinite(w.min))
                fail(source, where + " has a quantization scale or min that is not finite");
        } else {
            fail(source, where + " has the unsupported quantization dtype '" + stored + "'");
        }
        w.storage = stored;
    }
    return w;
}

// Shard paths are file names relative to the model: no absolute paths, no
// climbing out of its folder.
void checkShardPath(const std::string& path, const std::string& source) {
    // A NUL is refused because functions taking C strings would end the path there.
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos)
        fail(source, "the shard path '" + path + "' is not a relative path inside the model's folder");
    std::stringstream parts(path);
    std::string part;
    // Whole components are compared: "a/../b" is refused while "a..b" is an ordinary name.
    while (std::getline(parts, part, '/'))
        if (part == "..")
            fail(source, "the shard path '" + path + "' is not a relative path inside the model's folder");
}

// The weight's values as a tensor of its graph type, dequantised.
tensorflow::TensorProto decode(const Weight& w, const char* bytes) {
    // bytes must point at count times storageBytes readable bytes; readWeights checks that before
    // calling.
    tensorflow::TensorProto t;
    t.set_dtype(w.type);
    t.mutable_tensor_shape();  // present for scalars too
    for (std::int64_t d : w.shape)
        t.mutable_tensor_shape()->add_dim()->set_size(d);
    const auto n = static_cast<std::size_t>(w.count);
    std::string content;
    if (w.storage == "float32" || w.storage == "int32" || w.storage == "bool") {
        // These layouts already match tensor_content and are copied unchanged.
        content.assign(bytes, n * storageBytes(w.storage));
    } else {
        // The quantised forms all widen to four bytes per element, float or int32.
        content.resize(n * 4);
        for (std::size_t i = 0; i < n; ++i) {
            float value = 0;
            if (w.storage == "float16") {
                std::uint16_t half;
                // A weight can start at an odd offset in the joined shards, so two-byte values are
                // copied out rather than read through a cast pointer.
                std::memcpy(&half, bytes + 2 * i, 2);
                value = Blob::HalfToFloat(half);
            } else {
                double q = 0;
                if (w.storage == "uint8") {
                    // Where char is signed, a byte of 200 would read as -56 without this cast.
                    q = static_cast<unsigned char>(bytes[i]);
                } else {
                    std::uint16_t code;
                    std::memcpy(&code, bytes + 2 * i, 2);
                    q = code;
                }
                // With scale 0.5 and min -10, the code 128 gives 128 * 0.5 - 10 = 54.
                value = static_cast<float>(q * w.scale + w.min);
            }
            if (w.type == tensorflow::DT_INT32) {
                // The value is rounded to the nearest integer instead of truncated, and clamped
                // before the cast because converting an out-of-range double to int32 is undefined.
                const double rounded = std::round(static_cast<double>(value));
                const auto integer =
                    static_cast<std::int32_t>(std::clamp(rounded, double{std::numeric_limits<std::int32_t>::min()},
                                                         double{std::numeric_limits<std::int32_t>::max()}));
                std::memcpy(content.data() + 4 * i, &integer, 4);
            } else {
                std::memcpy(content.data() + 4 * i, &value, 4);
            }
        }
    }
    t.set_tensor_content(std::move(content));
    return t;
}

// Every group's shards, read in order and cut into its weights.
std::unordered_map<std::string, tensorflow::TensorProto> readWeights(const Json& manifest, const ShardReader& shards,
                                                                     const std::string& source) {
    if (!manifest.is_array())
        fail(source, "weightsManifest is not an array");
    std::unordered_map<std::string, tensorflow::TensorProto> weights;
    for (const Json& group : manifest) {
        if (!group.is_object() || !group.contains("paths") || !group["paths"].is_array() ||
            !group.contains("weights") || !group["weights"].is_array())
            fail(source, "a weights manifest group has no paths or weights");
        // The shards of a group form one byte run in the order of its paths, so a weight may begin
        // in one shard and end in the next.
        std::string data;
        std::string firstPath;
        for (const Json& path : group["paths"]) {
            if (!path.is_string())
                fail(source, "a shard path is not a string");
            const std::string p = path.get<std::string>();
            checkShardPath(p, source);
            if (firstPath.empty())
                firstPath = p;
            const std::string bytes = shards(p);
            // data never exceeds the limit, so the subtraction cannot wrap, and the test comes
            // before the append.
            if (bytes.size() > Limits::MAX_SHARD_BYTES - data.size())
                fail(source, "the shards from '" + firstPath + "' hold more than " +
                                 std::to_string(Limits::MAX_SHARD_BYTES) + " bytes");
            data += bytes;
        }
        // Weights have no offsets of their own: each starts where the previous one ended, so the
        // order of the entries is part of the format.
        std::size_t offset = 0;
        for (const Json& entry : group["weights"]) {
            const Weight w = readWeightEntry(entry, source);
            const std::size_t bytes = static_cast<std::size_t>(w.count) * storageBytes(w.storage);
            // offset never passes data.size(), so this difference cannot wrap. With 100 bytes and
            // offset 96, two float32 values need 8 bytes where 4 remain and are refused.
            if (bytes > data.size() - offset)
                fail(source, "weight '" + w.name + "' needs " + std::to_string(bytes) + " bytes at offset " +
                                 std::to_string(offset) + " but the shards from '" + firstPath + "' hold " +
                                 std::to_string(data.size()));
            // Names must be unique across all groups, because constants look up their values by
            // name alone.
            if (!weights.emplace(w.name, decode(w, data.data() + offset)).second)
                fail(source, "weight '" + w.name + "' is listed twice");
            offset += bytes;
        }
        // The sizes have to match exactly; left-over bytes mean that manifest and shards do not
        // belong together, and the values decoded so far could be shifted.
        if (offset != data.size())
            fail(source, "the shards from '" + (firstPath.empty() ? std::string("(none)") : firstPath) + "' hold " +
                             std::to_string(data.size()) + " bytes but the manifest's weights take " +
                             std::to_string(offset));
    }
    return weights;
}

// Renames the producer behind each signature output's Identity: to the
// signature's key where that is a plain name (facemesh's "output_mesh"), else
// to the Identity's own name, so outputs keep stable names through the
// optimiser, which bypasses identities.
void nameOutputs(tensorflow::GraphDef& graph, const Json& signature) {
    // Naming is optional: a missing signature or an output that does not fit the pattern is passed
    // over, and that output keeps its Identity and its names.
    if (!signature.is_object() || !signature.contains("outputs") || !signature["outputs"].is_object())
        return;
    std::unordered_map<std::string, int> index;
    std::unordered_map<std::string, int> readers;
    for (int i = 0; i < graph.node_size(); ++i) {
        index.emplace(graph.node(i).name(), i);
        for (const auto& input : graph.node(i).input())
            ++readers[nodeOf(input)];
    }
    std::unordered_set<std::string> drop;
    for (const auto& [key, value] : signature["outputs"].items()) {
        if (!value.is_object() || !value.contains("name") || !value["name"].is_string())
            continue;
        const std::string identityName = nodeOf(value["name"].get<std::string>());
        const auto found = index.find(identityName);
        if (found == index.end())
            continue;
        tensorflow::NodeDef& identity = *graph.mutable_node(found->second);
        if (identity.op() != "Identity" || identity.input_size() != 1)
            continue;
        // The reference is used as written, so "p:1" finds no node and is skipped; a node's
        // further outputs are not renamed.
        const std::string producerName = identity.input(0);
        const auto producer = index.find(producerName);
        // The Identity must be the producer's only reader, since its input is the one reference
        // updated when the producer is renamed. If two signature keys share an Identity, the first
        // to succeed names it.
        if (producer == index.end() || readers[producerName] != 1 || drop.count(identityName))
            continue;
        const std::string& op = graph.node(producer->second).op();
        if (op == "Const" || op == "Placeholder" || op == "Identity")
            continue;
        // The engine makes a bias addition part of the layer before it, which
        // carries that layer's name: the name goes to that layer (read by the
        // addition alone), the addition keeps a name of its own.
        int named = producer->second;
        if (op == "BiasAdd") {
            const tensorflow::NodeDef& add = graph.node(producer->second);
            const auto core = add.input_size() == 2 ? index.find(nodeOf(add.input(0))) : index.end();
            // The layer's first output must be referenced by its bare name and read by the
            // addition alone, because only that one input is rewritten.
            if (core == index.end() || add.input(0) != core->first || readers[core->first] != 1)
                continue;
            const std::string& coreOp = graph.node(core->second).op();
            if (coreOp == "Const" || coreOp == "Placeholder" || coreOp == "Identity" || coreOp == "BiasAdd")
                continue;
            named = core->second;
        }
        // In TensorFlow names ':' marks an output index, '/' a scope and '^' a control input, so a
        // key containing one of them is not used as a node name.
        const bool plain = key.find_first_of(":/^") == std::string::npos && !key.empty();
        // The Identity's own name can be reused although a node still holds it, because that
        // Identity is removed below.
        std::string name = plain && !index.count(key) ? key : identityName;
        const int position = producer->second;
        if (named != position) {
            const std::string coreName = graph.node(named).name();
            std::string addName = name + "/BiasAdd";
            while (index.count(addName))
                addName += "_";
            tensorflow::NodeDef& add = *graph.mutable_node(position);
            add.set_name(addName);
            // For a convolution "c", addition "b" and key "mesh", the convolution becomes "mesh"
            // and the addition "mesh/BiasAdd", reading "mesh".
            add.set_input(0, name);
            graph.mutable_node(named)->set_name(name);
            identity.set_input(0, addName);
            // The index follows each rename, so later signature keys see the new names as taken
            // and the old ones as gone.
            index.erase(coreName);
            index.erase(producerName);
            index[addName] = position;
            index[name] = named;
        } else {
            graph.mutable_node(named)->set_name(name);
            identity.set_input(0, name);
            index.erase(producerName);
            index[name] = named;
        }
        drop.insert(identityName);
    }
    auto* nodes = graph.mutable_node();
    int kept = 0;
    for (int i = 0; i < nodes->size(); ++i) {
        // The name alone is not enough: a renamed producer may now carry the dropped Identity's
        // name. Producers and layers that are Identity nodes were skipped above, so the operation
        // tells the two apart.
        if (drop.count(nodes->Get(i).name()) && nodes->Get(i).op() == "Identity")
            continue;
        // Kept nodes move forward in their old order while dropped ones drift to the tail, where a
        // single DeleteSubrange removes them.
        if (kept != i)
            nodes->SwapElements(kept, i);
        ++kept;
    }
    nodes->DeleteSubrange(kept, nodes->size() - kept);
}

// Producers before their readers, as frozen graphs are written (OpenCV's
// importer needs it); a cycle leaves the order as it is, for the TensorFlow
// reader to refuse.
void sortTopologically(tensorflow::GraphDef& graph) {
    const int n = graph.node_size();
    std::unordered_map<std::string, int> index;
    for (int i = 0; i < n; ++i)
        index.emplace(graph.node(i).name(), i);
    // pending counts input entries still waiting for a producer. A node reading the same tensor
    // twice counts 2 and is listed twice among the readers, so it still comes down to zero.
    std::vector<int> pending(static_cast<std::size_t>(n), 0);
    std::vector<std::vector<int>> readers(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        for (const auto& input : graph.node(i).input())
            if (const auto found = index.find(nodeOf(input)); found != index.end()) {
                ++pending[static_cast<std::size_t>(i)];
                readers[static_cast<std::size_t>(found->second)].push_back(i);
            }
    std::vector<int> order, ready;
    // ready is used as a stack, so filling it backwards takes the lowest position first. The
    // readers below are pushed in reverse for the same reason.
    for (int i = n - 1; i >= 0; --i)
        if (pending[static_cast<std::size_t>(i)] == 0)
            ready.push_back(i);
    while (!ready.empty()) {
        const int i = ready.back();
        ready.pop_back();
        order.push_back(i);
        const auto& next = readers[static_cast<std::size_t>(i)];
        for (auto r = next.rbegin(); r != next.rend(); ++r)
            if (--pending[static_cast<std::size_t>(*r)] == 0)
                ready.push_back(*r);
    }
    // Nodes on a cycle, and those that depend on one, never reach zero and are missing from order.
    // Returning before any node is moved leaves the graph intact.
    if (static_cast<int>(order.size()) != n)
        return;
    tensorflow::GraphDef sorted;
    for (int i : order)
        *sorted.add_node() = std::move(*graph.mutable_node(i));
    // Only the node list is exchanged; the other fields of graph are untouched.
    graph.mutable_node()->Swap(sorted.mutable_node());
}

// All names are gathered in a first pass, because nodes are not sorted yet and may read a node
// that is stored after them.
void checkGraph(const tensorflow::GraphDef& graph, const std::string& source) {
    std::unordered_set<std::string> names;
    for (const auto& node : graph.node()) {
        if (node.name().empty())
            fail(source, "a node of operation '" + node.op() + "' has no name");
        if (!names.insert(node.name()).second)
            fail(source, "node '" + node.name() + "' is defined twice");
    }
    for (const auto& node : graph.node()) {
        // This runs after splitting and cutting, so fused operations have already been replaced
        // and unsupported ones outside a cut do not matter.
        if (!Network::TensorFlow::IsSupportedOperation(node.op()))
            fail(source, "node '" + node.name() + "' has the operation '" + node.op() +
                             "', which the conversion does not support");
        for (const auto& input : node.input())
            if (!names.count(nodeOf(input)))
                fail(source, "node '" + node.name() + "' reads '" + input + "', which is not a node of the graph");
        if (node.op() == "Const") {
            const auto value = node.attr().find("value");
            if (value == node.attr().end() || !value->second.has_tensor() ||
                value->second.tensor().tensor_content().empty())
                fail(source, "constant '" + node.name() + "' has no values in the weights manifest");
            // An inline value list of one value stands for every element: its shape
            // is bounded like a weight's, before anything expands it.
            std::int64_t count = 1;
            for (const auto& d : value->second.tensor().tensor_shape().dim()) {
                if (d.size() < 0)
                    fail(source, "constant '" + node.name() + "' has a negative dimension");
                if (d.size() > 0 && count > Limits::MAX_WEIGHT_ELEMENTS / d.size())
                    fail(source, "constant '" + node.name() + "' stands for more than " +
                                     std::to_string(Limits::MAX_WEIGHT_ELEMENTS) + " values");
                count *= d.size();
            }
        }
    }
}
}  // namespace

tensorflow::GraphDef Read(std::string_view text, const ShardReader& shards, const std::string& source, const Cut* cut) {
    checkDepth(text, source);
    // With exceptions switched off, a syntax error comes back as a discarded value, tested next.
    const Json model = Json::parse(text.begin(), text.end(), nullptr, false);
    if (model.is_discarded())
        fail(source, "not a JSON document");
    if (!model.is_object() || !model.contains("modelTopology") || !model["modelTopology"].is_object())
        fail(source, "no modelTopology object: not a graph model");
    // A missing format is accepted; only a different one is refused.
    if (model.contains("format") && model["format"] != "graph-model")
        fail(source, "the format is not graph-model");
    if (!model.contains("weightsManifest"))
        fail(source, "no weightsManifest");

    tensorflow::GraphDef graph;
    google::protobuf::util::JsonParseOptions options;
    options.ignore_unknown_fields = true;  // library, versions, function attributes
    // protobuf parses JSON text, not nlohmann values, so the topology is serialised again for it.
    const auto status = google::protobuf::util::JsonStringToMessage(model["modelTopology"].dump(), &graph, options);
    if (!status.ok())
        fail(source, "modelTopology is not a GraphDef: " + std::string(status.message()));

    // Control inputs order execution only; inference needs none of them.
    for (auto& node : *graph.mutable_node()) {
        auto* inputs = node.mutable_input();
        // The data inputs keep their relative order, which matters because operations tell
        // operands apart by position. Later steps can then treat each remaining input as a data
        // edge.
        int kept = 0;
        for (int i = 0; i < inputs->size(); ++i) {
            if (!inputs->Get(i).empty() && inputs->Get(i).front() == '^')
                continue;
            if (kept != i)
                inputs->SwapElements(kept, i);
            ++kept;
        }
        inputs->DeleteSubrange(kept, inputs->size() - kept);
    }

    auto weights = readWeights(model["weightsManifest"], shards, source);
    for (auto& node : *graph.mutable_node()) {
        if (node.op() != "Const")
            continue;
        // A constant missing from the manifest keeps what the topology gave it, and checkGraph
        // decides whether that is enough. A weight that matches no constant is ignored.
        const auto found = weights.find(node.name());
        if (found == weights.end())
            continue;
        (*node.mutable_attr())["dtype"].set_type(found->second.dtype());
        *(*node.mutable_attr())["value"].mutable_tensor() = std::move(found->second);
    }

    // Splitting precedes the cut, so a cut can name the nodes it creates, such as "c/BiasAdd". The
    // weights are already in place, which the cut's shape inference needs to convert the part
    // feeding an input.
    SplitFusedOperations(graph, source);
    if (cut)
        graph = CutGraph(graph, *cut, source);
    checkGraph(graph, source);
    // A top-level signature takes precedence; the one under userDefinedMetadata is used only when
    // there is none.
    if (model.contains("signature"))
        nameOutputs(graph, model["signature"]);
    else if (model.contains("userDefinedMetadata") && model["userDefinedMetadata"].is_object() &&
             model["userDefinedMetadata"].contains("signature"))
        nameOutputs(graph, model["userDefinedMetadata"]["signature"]);
    sortTopologically(graph);
    return graph;
}

tensorflow::GraphDef ReadFile(const std::string& modelJsonPath, const Cut* cut) {
    namespace fs = std::filesystem;
    std::string text;
    try {
        text = ModelFile::read(modelJsonPath, Limits::MAX_MODEL_JSON_BYTES);
    } catch (const ModelFile::ModelFileError& e) {
        throw UserVisibleException("Cannot read the graph model: " + std::string(e.what()));
    }
    // folder keeps its trailing slash so that shard names can be appended directly. For a bare
    // file name it is empty, and shards are looked up in the current directory.
    const std::size_t slash = modelJsonPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : modelJsonPath.substr(0, slash + 1);
    std::error_code error;
    // The folder is resolved once, links included, so that resolved shard paths can be compared
    // with it. An empty path cannot be resolved, hence ".".
    const fs::path realFolder = fs::canonical(folder.empty() ? fs::path(".") : fs::path(folder), error);
    if (error)
        throw UserVisibleException(modelJsonPath + ": cannot resolve the model's folder (" + error.message() + ")");
    return Read(
        text,
        [&](const std::string& path) {
            const std::string shard = folder + path;
            // The names were checked lexically; a link may still lead out of the folder.
            std::error_code resolving;
            const fs::path real = fs::canonical(shard, resolving);
            if (resolving)
                throw UserVisibleException(modelJsonPath + ": cannot read the weight shard " + shard + " (" +
                                           resolving.message() + ")");
            // Paths are compared component by component: with the folder /m/a, a shard at /m/ab/w
            // fails at the second name, whereas a plain string prefix would match. Reaching the
            // end of realFolder means that the shard lies below it.
            const auto [end, inside] = std::mismatch(realFolder.begin(), realFolder.end(), real.begin(), real.end());
            if (end != realFolder.end())
                throw UserVisibleException(modelJsonPath + ": the weight shard " + shard + " leads to " +
                                           real.string() + ", outside the model's folder");
            try {
                // The size limit here holds for one shard; readWeights applies the same limit to a
                // whole group.
                return ModelFile::read(shard, Limits::MAX_SHARD_BYTES);
            } catch (const ModelFile::ModelFileError& e) {
                throw UserVisibleException(modelJsonPath + ": cannot read the weight shard: " + e.what());
            }
        },
        modelJsonPath, cut);
}

}  // namespace ZavaVid::ModelConversion::GraphModel
