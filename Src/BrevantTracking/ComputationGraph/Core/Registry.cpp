/*
 * Holds the process-wide tables of operations and composites by name and finds a kernel by the
 * exact list of input types. An operation is created by registering its dimension rule, and
 * overloads can be added only after that. A repeated name or type list keeps its first entry.
 * Lookups either report a miss through a string or a null result, or stop with a fatal report.
 */
#include "Src/BrevantTracking/ComputationGraph/Core/Registry.h"

#include <cstring>
#include <mutex>

#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV::CG {

namespace {

struct Maps {
    // Node-based maps: records keep their addresses while others are added.
    std::unordered_map<std::string, Operation> nameToOperation;
    std::unordered_map<std::string, CompositeOperation> nameToCompositeOperation;
};

// Built on first call, so registration does not depend on the order in which static objects of
// different source files are initialised.
Maps& maps() {
    static Maps instance;
    return instance;
}

Operation& requireOperation(std::string const& name) {
    auto operationIterator = maps().nameToOperation.find(name);
    if (operationIterator == maps().nameToOperation.end())
        Diagnostics::Detail::Assert{"operationIterator != maps.nameToOperation.end()", __FILE__, __LINE__,
                                    Diagnostics::Levels::FATAL}("Operation %s is not registered.", name.c_str());
    return operationIterator->second;
}

}  // namespace

void Registry::registerComputeDimensions(char const* name, ComputeDimensionsFunction rule) {
    auto [it, inserted] = maps().nameToOperation.try_emplace(name);
    if (inserted) {
        // Points into the map's own key, which stays in place for as long as the entry exists.
        it->second.name = it->first.c_str();
        it->second.computeDimensions = rule;
    }
}

void Registry::registerOverload(char const* name, OperationKind kind, std::vector<std::uint32_t> const& argumentTypes,
                                KernelFunction kernel, std::uint32_t shapeOnlyInputs) {
    Operation& operation = requireOperation(name);
    // Matches by prefix, so assign_add and assign_sub become Assign as well.
    if (kind == OperationKind::Regular && std::strncmp(name, "assign", 6) == 0)
        kind = OperationKind::Assign;
    operation.kind = kind;
    BV_ASSERT(argumentTypes.size() > 0);
    // The first type is the result's and is left out of the key, except for Assign, whose first
    // type is the variable it writes. A regular {R, A, B} is found under {A, B}, an Assign {V, A}
    // under {V, A}.
    std::vector<std::uint32_t> key = kind == OperationKind::Assign
                                         ? argumentTypes
                                         : std::vector<std::uint32_t>(argumentTypes.begin() + 1, argumentTypes.end());
    operation.overloads.try_emplace(std::move(key), Overload{argumentTypes[0], kernel, &operation, shapeOnlyInputs});
    if (kind != OperationKind::Assign) {
        auto& gradientNames = operation.gradientNames;
        // The first overload fixes the number of inputs, which getArgumentCount later reports;
        // further overloads must agree with it.
        if (gradientNames.empty())
            gradientNames.resize(argumentTypes.size() - 1);
        else
            BV_ASSERT(gradientNames.size() + 1 == argumentTypes.size());
    }
}

void Registry::registerCompositeOperation(char const* name, std::uint64_t argumentCount, CompositeFunction build) {
    maps().nameToCompositeOperation.try_emplace(name, CompositeOperation{argumentCount, build});
}

Overload const* Registry::tryFindOverload(std::string const& name, std::vector<std::uint32_t> const& types,
                                          std::string& error) {
    auto operationIterator = maps().nameToOperation.find(name);
    if (operationIterator == maps().nameToOperation.end()) {
        error = "Operation " + name + " is not registered.";
        return nullptr;
    }
    auto const& overloads = operationIterator->second.overloads;
    // Types must match exactly; no conversion is tried.
    auto found = overloads.find(types);
    if (found != overloads.end())
        return &found->second;
    error = "Operation " + name + " is not registered for types";
    for (std::uint32_t code : types) {
        error += ' ';
        error += typeName(code);
    }
    return nullptr;
}

Overload const& Registry::findOverload(std::string const& name, std::vector<std::uint32_t> const& types) {
    // Run first so that an unknown name stops with its own report and not as a type mismatch.
    requireOperation(name);
    std::string error;
    Overload const* overload = tryFindOverload(name, types, error);
    if (!overload)
        Diagnostics::Detail::Assert{"false", __FILE__, __LINE__, Diagnostics::Levels::FATAL}("%s", error.c_str());
    return *overload;
}

CompositeFunction Registry::findCompositeOperation(std::string const& name) {
    auto it = maps().nameToCompositeOperation.find(name);
    return it == maps().nameToCompositeOperation.end() ? nullptr : it->second.build;
}

std::uint64_t Registry::getArgumentCount(std::string const& name) {
    // Composites win over operations of the same name, the same order as in Graph::perform.
    auto it = maps().nameToCompositeOperation.find(name);
    if (it != maps().nameToCompositeOperation.end())
        return it->second.argumentCount;
    return requireOperation(name).gradientNames.size();
}

void ensureOperationsRegistered() {
    // Concurrent first callers wait until registration has finished, and if it throws, the next
    // call tries again.
    static std::once_flag once;
    std::call_once(once, registerAllOperations);
}

}  // namespace BV::CG
