// The graph record reader over any bytes: false with a reason or a graph whose every
// id, index and overload checks out, never a crash, hang or leak. A graph that reads
// is written again and must read back the same size.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Src/BrevantTracking/ComputationGraph/Core/Graph.h"
#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    static BV::CG::Graph registryFiller;
    BV::IO::MemoryStream stream(data, static_cast<int>(size));
    BV::CG::Detail::GraphImpl graph;
    std::string error;
    if (!BV::CG::Detail::deserialize(stream, graph, error)) {
        if (error.empty())
            __builtin_trap();  // a refusal always says why
        return 0;
    }
    BV::IO::MemoryStream again;
    BV::CG::Detail::serialize(again, graph);
    again.rewind();
    BV::CG::Detail::GraphImpl back;
    if (!BV::CG::Detail::deserialize(again, back, error) || back.getNodeCount() != graph.getNodeCount())
        __builtin_trap();
    return 0;
}
