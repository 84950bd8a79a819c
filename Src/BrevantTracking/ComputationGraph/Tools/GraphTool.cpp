// Reads a stored graph (a bare graph record, or an object file whose object is a
// graph), lists its nodes with their operations, runs the requested outputs on zero
// or given inputs and prints each output's shape, a checksum and the time per run.
//
//   bt-graph-tool <file> [--output ID]... [--input ID=v,v,...]... [--runs N]
//   bt-graph-tool --write-sample <file>     writes a small seeded MLP in an object file
//
// Placeholder extents of -1 run as 1. Without --output the last node runs.

#include "Src/Common/Base/ProgramStartUp.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/Graph.h"
#include "Src/BrevantTracking/ComputationGraph/Core/Session.h"
#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/TensorMath.h"
#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"

namespace {

using namespace BV;
using namespace BV::CG;

// The listing indexes this table with the numeric value of a node's kind, so the entries must stay
// in the order of NodeKind and a new kind needs a name here.
char const* const KIND_NAMES[] = {"Operation", "Constant", "Variable",   "Placeholder", "LoopInput",
                                  "LoopBegin", "LoopEnd",  "StackBatch", "UnstackBatch"};

// Extents are printed as stored, so an unknown one shows as -1 and a scalar as [].
std::string shapeText(Dimensions const& dims) {
    std::string text = "[";
    for (std::size_t i = 0; i < dims.size(); ++i)
        text += (i ? ", " : "") + std::to_string(dims[i]);
    return text + "]";
}

bool readFile(char const* path, std::vector<unsigned char>& bytes) {
    // Binary mode keeps the bytes free of newline translation. False means the file did not open;
    // an empty file succeeds with no bytes and is left for loadGraph to judge.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The first graph in an object tree: the object itself, a property value or a list element.
bool findGraph(Object const& object, Graph& graph, int depth) {
    // The depth limit ends the recursion on very deep trees and on objects that refer back to
    // themselves.
    if (object.isNone() || depth > 64)
        return false;
    // The object is tested before its contents and the search goes depth first, so the graph found
    // is the first in visiting order, not necessarily the shallowest.
    if (isInstance<Graph>(object)) {
        graph = object_cast<Graph>(object);
        return true;
    }
    bool found = false;
    ObjectHelper::visitWith(object, [&](Object const& owner, Property const& property) {
        if (property.descriptor()->holdsObject())
            found = findGraph(owner.getObjectValue(property), graph, depth + 1);
        // Returning false asks the visit to end. If it went on, the next object property would
        // overwrite found and lose the hit.
        return !found;
    });
    // List elements are searched separately, and only when no property led to a graph.
    if (!found && isInstance<List<Object>>(object)) {
        List<Object> list = object_cast<List<Object>>(object);
        for (int i = 0; i < list.size() && !found; ++i)
            found = findGraph(list[i], graph, depth + 1);
    }
    return found;
}

// A bare record first, then an object file holding a graph.
bool loadGraph(std::vector<unsigned char> const& bytes, Graph& graph, std::string& error) {
    IO::MemoryStream raw(bytes.data(), static_cast<int>(bytes.size()));
    // The record is parsed into a local, so a failed attempt leaves the caller's graph untouched
    // for the second one.
    CG::Detail::GraphImpl impl;
    std::string rawError;
    // The record must use up the whole file. Otherwise an object file whose first bytes happen to
    // parse as a graph would be taken for a bare record.
    if (CG::Detail::deserialize(raw, impl, rawError) && raw.position() == static_cast<std::int64_t>(bytes.size())) {
        graph.getImpl() = std::move(impl);
        return true;
    }
    // The first attempt may have moved its stream, so the second starts on a fresh one at the
    // beginning.
    IO::MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    IO::BinaryFormatter formatter;
    Object object = formatter.deserialize(stream);
    if (!formatter.hasLastError() && findGraph(object, graph, 0))
        return true;
    // The formatter's own error takes priority. If the file was read but held no graph, the
    // message carries the reason from the bare attempt.
    error = formatter.hasLastError() ? std::string(formatter.getLastError().view())
                                     : "not a graph record (" + rawError + ")";
    return false;
}

int writeSample(char const* path) {
    // Seeded weights from a fixed formula keep the sample reproducible without a session.
    auto weights = [](std::vector<int> dims, float scale) {
        AnyTensor t(dims, TypeCodes::FLOAT);
        t.allocateStorage();
        // The values cycle through whole steps from -5 to 5 times the scale. At scale 0.1, i = 0
        // gives -0.5, i = 1 gives 37 % 11 - 5 = -1 and so -0.1, and i = 2 gives 0.3.
        for (std::int64_t i = 0; i < t.elementCount(); ++i)
            t.dataAs<float>()[i] = scale * static_cast<float>((i * 37 % 11) - 5);
        return t;
    };
    Graph sample(7);
    // The first extent is left open for the batch size, and 4 must match the rows of the first
    // weights. The shapes then run [-1, 4], [-1, 8], [-1, 2].
    Node in = sample.placeholder({-1, 4}, TypeCodes::FLOAT);
    Node hidden = relu(dot(in, sample.constant(weights({4, 8}, 0.1f))) + sample.constant(weights({8}, 0.01f)));
    (void)(dot(hidden, sample.constant(weights({8, 2}, 0.2f))) + sample.constant(weights({2}, 0.05f)));
    // Held in a list, as model files hold their graphs inside other objects.
    List<Object> holder;
    holder.add(sample);
    IO::MemoryStream out;
    IO::BinaryFormatter formatter;
    formatter.serialize(out, holder);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<char const*>(out.data()), static_cast<std::streamsize>(out.size()));
    // One test covers a failed open as well, because a stream that did not open stays in its
    // failed state through the write.
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    std::printf("wrote sample graph %s\n", path);
    return 0;
}

}  // namespace

// Parses the options, loads and lists the graph, feeds the placeholders, then times the runs and
// prints the outputs. The exit code is 2 for bad arguments, including an output id outside the
// graph, and 1 when reading, loading, feeding, running or writing the sample fails.
int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    if (argc == 3 && std::strcmp(argv[1], "--write-sample") == 0)
        return writeSample(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bt-graph-tool <file> [--output ID]... [--input ID=v,v,...]... [--runs N]\n");
        return 2;
    }
    std::vector<int> outputs;
    std::map<int, std::vector<float>> given;
    int runs = 10;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // All options take a value, so an option in last place is refused before its name is even
        // looked at.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", arg.c_str());
            return 2;
        }
        std::string value = argv[++i];
        if (arg == "--output") {
            outputs.push_back(std::atoi(value.c_str()));
        } else if (arg == "--runs") {
            // At least one run is forced, since the average below divides by this number and the
            // outputs are fetched after a run.
            runs = std::max(1, std::atoi(value.c_str()));
        } else if (arg == "--input") {
            auto eq = value.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "--input wants ID=v,v,...\n");
                return 2;
            }
            // Repeating --input for the same id appends: 3=1,2 followed by 3=5 gives node 3 the
            // values 1, 2, 5.
            std::vector<float>& values = given[std::atoi(value.substr(0, eq).c_str())];
            for (std::size_t at = eq + 1; at < value.size();) {
                std::size_t comma = value.find(',', at);
                // For 3=1,2.5 the first pass reads "1" and moves to index 4. The second finds no
                // comma, so the count is huge, substr cuts it at the end of the text, and the loop
                // stops.
                values.push_back(std::strtof(value.substr(at, comma - at).c_str(), nullptr));
                at = comma == std::string::npos ? value.size() : comma + 1;
            }
        } else {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    std::vector<unsigned char> bytes;
    if (!readFile(argv[1], bytes)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    Graph graph;
    std::string error;
    if (!loadGraph(bytes, graph, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // The nodes made below point into this implementation, so graph has to outlive them.
    CG::Detail::GraphImpl& impl = graph.getImpl();
    std::printf("graph: %d nodes, %d values, seed %lld\n", impl.getNodeCount(), impl.getValueCount(),
                static_cast<long long>(impl.seed));
    for (int id = 0; id < impl.getNodeCount(); ++id) {
        // The overload pointer can be null, in which case the operation column stays blank.
        CG::Detail::NodeData const& node = impl.getNodeData(id);
        AnyTensor const& value = impl.getNodeValue(id);
        std::printf("%4d %-12s %-18s %s %s\n", id, KIND_NAMES[static_cast<int>(node.kind)],
                    node.overloadPtr ? node.overloadPtr->operationPtr->name : "", typeName(value.typeCode()).c_str(),
                    shapeText(value.dimensions()).c_str());
    }
    // An empty graph ends here with success, as the default output below would otherwise be id -1.
    if (impl.getNodeCount() == 0)
        return 0;
    if (outputs.empty())
        outputs.push_back(impl.getNodeCount() - 1);
    try {
        Session session(graph);
        // Every placeholder is fed, with zeros if the command line gave it nothing, so a graph can
        // be tried without knowing its inputs.
        for (int id = 0; id < impl.getNodeCount(); ++id) {
            if (impl.getNodeKind(id) != NodeKind::Placeholder)
                continue;
            AnyTensor const& declared = impl.getNodeValue(id);
            Dimensions dims = declared.dimensions();
            // Unknown extents become 1, so a declared [-1, 4] is fed as [1, 4] with four elements.
            for (int& d : dims)
                d = d < 0 ? 1 : d;
            AnyTensor input(dims, declared.typeCode());
            input.allocateStorage();
            std::int64_t bytesOfInput = input.sizeInBytes();
            if (bytesOfInput > 0)
                std::memset(input.data(), 0, static_cast<std::size_t>(bytesOfInput));
            auto found = given.find(id);
            // Given values apply to float placeholders only. Surplus values are dropped and
            // missing ones stay zero: 1,2 for four elements gives 1, 2, 0, 0.
            if (found != given.end() && declared.typeCode() == TypeCodes::FLOAT)
                for (std::int64_t i = 0;
                     i < input.elementCount() && i < static_cast<std::int64_t>(found->second.size()); ++i)
                    input.dataAs<float>()[i] = found->second[i];
            if (!session.feed(Placeholder(Node(&impl, id)), input))
                return 1;
        }
        std::vector<Node> requested;
        for (int id : outputs) {
            // Requested ids can be checked only now that the graph is loaded; valid ones run from
            // 0 to the node count less one.
            if (id < 0 || id >= impl.getNodeCount()) {
                std::fprintf(stderr, "no node %d\n", id);
                return 2;
            }
            requested.emplace_back(&impl, id);
        }
        // Only the runs are timed, not loading, feeding or fetching. Any extra cost of the first
        // run is spread over the average, so a larger --runs hides it better.
        auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < runs; ++r)
            session.run(requested);
        double perRun =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / runs;
        for (Node const& node : requested) {
            // Fetching comes after the loop, so the printed values belong to the last run.
            AnyTensor const& out = session.fetch(node);
            double checksum = 0;
            if (out.typeCode() == TypeCodes::FLOAT || out.typeCode() == TypeCodes::COMPLEX) {
                auto const* p = out.dataAs<float>();
                // Dividing the bytes by the 4 of a float counts floats, not elements, so a complex
                // element adds both its parts. Other types print a checksum of 0.
                std::int64_t n = out.sizeInBytes() / 4;
                // This is a plain sum in double precision, so outputs with the same elements in
                // another order can share a checksum.
                for (std::int64_t i = 0; i < n; ++i)
                    checksum += p[i];
            }
            std::printf("output %d: %s %s checksum %.6g\n", node.id(), typeName(out.typeCode()).c_str(),
                        shapeText(out.dimensions()).c_str(), checksum);
        }
        std::printf("time per run: %.1f us over %d runs\n", perRun, runs);
    } catch (std::exception const& e) {
        std::fprintf(stderr, "run failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
