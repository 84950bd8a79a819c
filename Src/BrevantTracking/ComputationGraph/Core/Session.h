#pragma once
// Runs a graph: owns the run-time batch of every value slot, takes fed placeholders,
// evaluates what the requested nodes need (loops with their reverse replay, batch
// stacking) and hands results back. Batches of one tensor stand for every element.
// Operations over real batches may be spread over a thread pool. A package object:
// copies share one state.

#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/Graph.h"
#include "Src/BrevantTracking/Tracking/ThreadPool.h"

namespace BV::CG {

class Session : public Object {
    BV_OBJECT_HANDLE(Session, Object)

public:
    explicit Session(Graph const& graph);
    Session(Graph const& graph, ThreadPool const& pool);

    // False (after the assertion report) when a tensor's type or dimensions do not fit
    // the placeholder, or the list is empty; nothing is stored then.
    bool feed(Placeholder const& node, AnyTensor const& value);
    bool feed(Placeholder const& node, std::vector<AnyTensor> const& values);
    // Throws std::invalid_argument when an operation refuses its inputs, batches of
    // different sizes meet, or a loop cannot be replayed.
    void run(std::vector<Node> const& nodes);
    // Throws std::invalid_argument for a node without a value.
    AnyTensor const& fetch(Node const& node) const;
    std::vector<AnyTensor> const& fetchBatch(Node const& node) const;

    Random<XorshiftRng> getRandom() const;
    void setRandom(Random<XorshiftRng> const& random);

    struct State;

private:
    State& state() const;
};

}  // namespace BV::CG
