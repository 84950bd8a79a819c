#pragma once
// The process-wide catalogue of graph operations: per name one dimension rule and
// overloads keyed by exact argument type codes. Filled once by the first Graph, then
// only read.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/AnyTensor.h"
#include "Src/BrevantTracking/ComputationGraph/Core/ExecutionContext.h"
#include "Src/Common/Base/BlockRecycler.h"

namespace BV::CG {

class Graph;
struct Node;

enum class OperationKind : std::uint32_t { Regular = 0, Random = 1, Assign = 2 };

inline constexpr int MAX_OPERATION_INPUT_COUNT = 12;

using DimensionView = std::span<int const>;
// View k describes input k; views past the last input are empty.
using DimensionViews = std::array<DimensionView, MAX_OPERATION_INPUT_COUNT + 1>;
// A rule's result is a `Dimensions` list (AnyTensor.h): lists of up to 16 extents take
// recycled arrays instead of the heap.
// Throws std::invalid_argument for inputs that cannot be combined.
using ComputeDimensionsFunction = Dimensions (*)(DimensionViews const& inputs);
// args[0] receives the result, args[1..] are the inputs.
using KernelFunction = void (*)(ExecutionContext const& context, AnyTensor* const* args);
using CompositeFunction = Node (*)(Graph& graph, Node const* inputs);

struct Operation;

struct Overload {
    std::uint32_t resultTypeCode;
    KernelFunction kernel;
    Operation const* operationPtr;
    // Bit k set: argument k+1 is used for its type or dimensions only, never its elements.
    std::uint32_t shapeOnlyInputs = 0;
};

struct Operation {
    char const* name;
    OperationKind kind = OperationKind::Regular;
    ComputeDimensionsFunction computeDimensions = nullptr;
    std::vector<std::string> gradientNames;
    std::map<std::vector<std::uint32_t>, Overload> overloads;
};

struct CompositeOperation {
    std::uint64_t argumentCount;
    CompositeFunction build;
};

class Registry {
public:
    static void registerComputeDimensions(char const* name, ComputeDimensionsFunction rule);
    static void registerOverload(char const* name, OperationKind kind, std::vector<std::uint32_t> const& argumentTypes,
                                 KernelFunction kernel, std::uint32_t shapeOnlyInputs = 0);
    static void registerCompositeOperation(char const* name, std::uint64_t argumentCount, CompositeFunction build);

    // Fatal when the name or the exact type list is unknown.
    static Overload const& findOverload(std::string const& name, std::vector<std::uint32_t> const& types);
    // The same search without stopping, for reading stored graphs: null and the fatal
    // message in `error`.
    static Overload const* tryFindOverload(std::string const& name, std::vector<std::uint32_t> const& types,
                                           std::string& error);

    static CompositeFunction findCompositeOperation(std::string const& name);
    static std::uint64_t getArgumentCount(std::string const& name);
};

// Runs every family's registration, once per process.
void registerAllOperations();
void ensureOperationsRegistered();

}  // namespace BV::CG
