/*
 * Evaluates a graph for the nodes a caller asks for, keeping one batch of tensors per value slot
 * between runs. Feeding checks and stores placeholder tensors; a run marks the requested nodes and
 * what they depend on, then walks the graph in id order. Operations whose result is a real batch
 * can wait in a list that is flushed over the thread pool, while loops and batch stacking first
 * flush that list and then run on the calling thread. Forward loops push their masks and values on
 * stacks that a later reverse loop of the same run pops. Results stay in the slots for fetching.
 */
#include "Src/BrevantTracking/ComputationGraph/Core/Session.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "Src/BrevantTracking/ComputationGraph/Detail/Broadcast.h"
#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/MathFunctors.h"
#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV::CG {

using Batch = std::vector<AnyTensor>;
using Mask = std::vector<bool>;

// The mutable side of a session. The graph gives structure only, and what a run computes or
// records is stored here, so the methods below work together through these fields rather than
// through return values.
struct Session::State {
    // A plain pointer that owns nothing: the graph's implementation has to outlive the session.
    Detail::GraphImpl* graph;
    // Nodes with ids below this number already have their slots, and their constants and variables
    // loaded.
    int processedNodeCount = 0;
    ExecutionContext context;
    // Indexed by value slot, not by node id. An empty batch means neither fed nor computed; a
    // batch of one tensor serves every element.
    std::vector<Batch> values;
    // For each value slot a stack with one batch per recorded loop iteration, the newest at the
    // back, which is the one a replay needs first.
    std::vector<std::vector<Batch>> savedValues;
    // Iteration counts by loop id. It is a stack because an inner loop finishes once per outer
    // iteration: after runs of 2 and then 5 iterations it holds {2, 5}, and the replay takes 5
    // first.
    std::map<int, std::vector<int>> iterationCounts;
    // One mask per recorded iteration, shared by all loops. This works as long as replays come in
    // the opposite order of the recordings.
    std::vector<Mask> maskStack;
    ThreadPool threadPool{None{}};
    // Kept from run to run: the nodes a run needs and the walk that finds them.
    Mask runMask;
    std::vector<int> runStack;
    // Every batch element selected: the mask a run starts from.
    Mask const wholeBatch{true};

    void syncWithGraph();
    void runSequence(Mask const& nodeMask, int first, int end, Mask const& batchMask);
    int runLoop(Mask const& nodeMask, int begin, Mask batchMask);
    void runBatchNode(int id);
    void executeElement(int id, std::size_t element);
    void flushPending(std::vector<int>& pending, std::vector<std::size_t>& active, std::size_t maxBatch,
                      Mask const& batchMask);

    // Translates a node id to its slot. The valueIndices of a node are slots already and index
    // `values` directly.
    Batch& batchOf(int id) { return values[graph->getValueIndex(id)]; }
};

}  // namespace BV::CG

namespace BV {

// Holds the state by value, so State has to be a complete type before this point.
template <>
struct ObjectFields<CG::Session> {
    CG::Session::State state;
};

}  // namespace BV

namespace BV::CG {

namespace {
using SessionFields = BV::Detail::VirtualObjectFields<Session>;
}  // namespace

namespace {

[[noreturn]] void fail(std::string const& text) { throw std::invalid_argument(text); }

// Tells whether element b of a batch of `count` takes part. A single tensor is shared by all
// elements and always does, and a mask of fewer than two bits does not restrict anything. With
// mask {1, 0, 1} and count 3, element 1 is left out; an element past the end of such a mask is
// left out too.
bool selected(Mask const& mask, std::size_t count, std::size_t b) {
    return count == 1 || mask.size() < 2 || (b < mask.size() && mask[b]);
}

int setBits(Mask const& mask) { return static_cast<int>(std::count(mask.begin(), mask.end(), true)); }

// Reads the first element only. A missing or empty tensor, or a type other than float and int32,
// counts as false and so ends the loop for that element. A float NaN differs from zero and counts
// as true.
bool conditionValue(AnyTensor const& t) {
    if (!t.data() || t.elementCount() < 1)
        return false;
    if (t.typeCode() == TypeCodes::FLOAT)
        return *t.dataAs<float>() != 0.0f;
    if (t.typeCode() == TypeCodes::INT32)
        return *t.dataAs<std::int32_t>() != 0;
    return false;
}

}  // namespace

// Picks up nodes added to the graph since the last call. Only the new ids are visited, so
// constants and variables already loaded are not reset to the graph's values between runs.
void Session::State::syncWithGraph() {
    if (processedNodeCount == graph->getNodeCount())
        return;
    // Slots are resized before the loop below, because batchOf indexes into them.
    values.resize(graph->getValueCount());
    savedValues.resize(graph->getValueCount());
    for (int id = processedNodeCount; id < graph->getNodeCount(); ++id) {
        NodeKind kind = graph->getNodeKind(id);
        if (kind == NodeKind::Constant || kind == NodeKind::Variable)
            batchOf(id) = Batch{graph->getValue(graph->getValueIndex(id))};
    }
    processedNodeCount = graph->getNodeCount();
}

// Runs one operation for one batch element. Slot 0 is the result, the rest are the inputs. For
// element 5, an input batch of 8 gives its tensor 5, while a batch of one gives its tensor 0. The
// result batch must have its size by now, since an empty one throws like a missing input.
void Session::State::executeElement(int id, std::size_t element) {
    auto const& slots = graph->getNodeData(id).valueIndices;
    AnyTensor* args[MAX_OPERATION_INPUT_COUNT + 2];
    for (std::size_t k = 0; k < slots.size(); ++k) {
        Batch& batch = values[slots[k]];
        if (batch.empty())
            fail("Graph node " + std::to_string(id) + " reads a value that was neither fed nor computed.");
        args[k] = &batch[batch.size() == 1 ? 0 : element];
    }
    graph->executeOperation(id, context, args);
}

// Runs the postponed operations for the active elements and empties the list. Each element goes
// through all pending nodes in order, so a node finds its own element's inputs ready without
// waiting for other elements. This needs shared one-tensor inputs to be finished beforehand, which
// runSequence ensures by running single-result nodes at once.
void Session::State::flushPending(std::vector<int>& pending, std::vector<std::size_t>& active, std::size_t maxBatch,
                                  Mask const& batchMask) {
    if (pending.empty())
        return;
    // Without a real mask no element was listed in advance, so all of 0 to maxBatch - 1 are added
    // here. Starting at active.size() keeps a second flush of the same sequence from listing them
    // twice.
    if (setBits(batchMask) <= 1 && batchMask.size() <= 1)
        for (std::size_t h = active.size(); h < maxBatch; ++h)
            active.push_back(h);
    std::size_t f = active.size();
    std::size_t t = static_cast<std::size_t>(threadPool.getThreads());
    // Without active elements there is no worker to queue (w = 0 would divide by zero).
    if (t <= 1 || f == 0) {
        for (std::size_t h : active)
            for (int id : pending)
                executeElement(id, h);
        pending.clear();
        return;
    }
    struct Shared {
        State* state;
        std::vector<int> const* pending;
        std::vector<std::size_t> const* active;
        std::size_t f, chunk, chunks;
        std::atomic<std::size_t> next;
        std::atomic<std::size_t> remaining;
        std::mutex mutex;
        std::condition_variable done;
        std::mutex errorMutex;
        std::exception_ptr error;
    };
    // No more workers than elements. Chunks are sized for roughly 32 per worker: 1000 elements on
    // 4 workers give 999 / 128 + 1 = 8 elements per chunk and 999 / 8 + 1 = 125 chunks, the last
    // covering 992 to 999.
    std::size_t w = std::min(t, f);
    Shared shared{this, &pending, &active, f, (f - 1) / (32 * w) + 1, 0, {w}, {w}, {}, {}, {}, nullptr};
    shared.chunks = (f - 1) / shared.chunk + 1;
    struct Worker {
        Shared* shared;
        std::size_t first;
    };
    // Sized once, so the addresses handed to the pool stay valid while the workers run.
    std::vector<Worker> workers(w);
    auto work = [](void* argument) {
        auto* worker = static_cast<Worker*>(argument);
        Shared& s = *worker->shared;
        try {
            // Worker j starts with chunk j and then draws further ones from the shared counter,
            // which therefore begins at w. With 4 workers, chunks 0 to 3 are assigned and the
            // first one drawn is 4.
            for (std::size_t m = worker->first; m < s.chunks; m = s.next.fetch_add(1)) {
                std::size_t end = std::min(m * s.chunk + s.chunk, s.f);
                for (std::size_t p = m * s.chunk; p < end; ++p)
                    for (int id : *s.pending)
                        s.state->executeElement(id, (*s.active)[p]);
            }
        } catch (...) {
            // Only the first error is kept. The failing worker takes no more chunks, but the
            // others carry on with theirs.
            std::lock_guard<std::mutex> lock(s.errorMutex);
            if (!s.error)
                s.error = std::current_exception();
        }
        // Counted down under the mutex: the caller can only see 0, return and destroy `s`
        // once this worker has released it and touches `s` no more.
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.remaining.fetch_sub(1) == 1)
            s.done.notify_all();
    };
    for (std::size_t j = 0; j < w; ++j) {
        workers[j] = {&shared, j};
        // When the pool does not take the item, the calling thread does the work itself. Otherwise
        // `remaining` would never reach 0 and the wait below would not end.
        if (!threadPool.queueWorkItem(work, &workers[j]))
            work(&workers[j]);
    }
    {
        // `shared`, `workers` and the lists they point to must outlive the workers, so this waits
        // for all of them even after an error, which is rethrown only afterwards.
        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.done.wait(lock, [&] { return shared.remaining.load() == 0; });
    }
    pending.clear();
    if (shared.error)
        std::rethrow_exception(shared.error);
}

// Converts between a batch and a leading axis. Stacking three tensors of {2, 4} gives one of {3,
// 2, 4}; unstacking a {3, 2, 4} gives a batch of three {2, 4}. An unstack node whose input batch
// has several tensors first adds them up. Both act on the whole batch, whatever the batch mask
// selects.
void Session::State::runBatchNode(int id) {
    Detail::NodeData const& node = graph->getNodeData(id);
    Batch source = values[node.valueIndices[1]];
    if (source.empty())
        fail("Graph node " + std::to_string(id) + " has an empty batch to stack or unstack.");
    Batch& out = values[node.valueIndices[0]];
    if (node.kind == NodeKind::StackBatch) {
        AnyTensor const& first = source[0];
        Dimensions dims{static_cast<int>(source.size())};
        dims.insert(dims.end(), first.dimensions().begin(), first.dimensions().end());
        AnyTensor stacked(dims, first.typeCode());
        stacked.allocateStorage();
        std::int64_t bytes = first.sizeInBytes();
        // Tensor j lands at byte j * bytes, which holds only if all have the size of the first, so
        // type and dimensions are compared before copying.
        for (std::size_t j = 0; j < source.size(); ++j) {
            if (source[j].typeCode() != first.typeCode() || source[j].dimensions() != first.dimensions())
                fail("Graph node " + std::to_string(id) + " stacks tensors of different shapes.");
            if (bytes > 0)
                std::memcpy(static_cast<char*>(stacked.data()) + j * bytes, source[j].data(),
                            static_cast<std::size_t>(bytes));
        }
        out = Batch{stacked};
        return;
    }
    AnyTensor total = source[0];
    if (source.size() > 1) {
        if (total.typeCode() != TypeCodes::FLOAT)
            fail("Graph node " + std::to_string(id) + " accumulates a batch that is not float.");
        // Accumulated into fresh storage so the batch's own tensors keep their values.
        total = total.clone();
        for (std::size_t j = 1; j < source.size(); ++j) {
            AnyTensor const& other = source[j];
            if (other.typeCode() != TypeCodes::FLOAT)
                fail("Graph node " + std::to_string(id) + " accumulates a batch that is not float.");
            TensorBase<float> o{total.dataAs<float>(), total.dimensions()};
            TensorBase<float const> a{total.dataAs<float>(), total.dimensions()};
            TensorBase<float const> b{other.dataAs<float>(), other.dimensions()};
            Dimensions const combined =
                Ops::Detail::broadcastDimensions("unstack", total.dimensions(), other.dimensions());
            // The other tensor may be stretched to the total, but must not enlarge it: {1, 4} can
            // be added to {3, 4}, while the reverse would need a larger result than the storage at
            // hand and throws.
            if (!std::equal(combined.begin(), combined.end(), total.dimensions().begin(), total.dimensions().end()))
                fail("Graph node " + std::to_string(id) + " accumulates tensors that do not fit the first.");
            Ops::Detail::broadcastKernel<float, Math::Addition>(o, a, b);
        }
    }
    Dimensions dims = total.dimensions();
    if (dims.empty())
        fail("Graph node " + std::to_string(id) + " unstacks a tensor without axes.");
    // The first axis becomes the batch size. A length of 0 leaves an empty batch, which later
    // readers treat as a value not computed.
    int n = dims[0];
    dims.erase(dims.begin());
    Batch parts;
    for (int j = 0; j < n; ++j) {
        AnyTensor part(dims, total.typeCode());
        part.allocateStorage();
        std::int64_t bytes = part.sizeInBytes();
        if (bytes > 0)
            std::memcpy(part.data(), static_cast<char const*>(total.data()) + j * bytes,
                        static_cast<std::size_t>(bytes));
        parts.push_back(std::move(part));
    }
    out = std::move(parts);
}

// Runs the needed nodes with ids in [first, end) for the elements in batchMask. Ids must already
// be in dependency order. Whatever cannot be postponed flushes the pending list first, since it
// may read results that are still waiting there.
void Session::State::runSequence(Mask const& nodeMask, int first, int end, Mask const& batchMask) {
    std::vector<int> pending;
    std::vector<std::size_t> active;
    std::size_t maxBatch = 0;
    if (batchMask.size() > 1)
        for (std::size_t b = 0; b < batchMask.size(); ++b)
            if (batchMask[b])
                active.push_back(b);
    for (int i = first; i < end; ++i) {
        Detail::NodeData const& node = graph->getNodeData(i);
        // Tested before nodeMask, because the inside of a loop may be needed when the LoopBegin
        // node itself is not marked; runLoop checks the whole range.
        if (node.kind == NodeKind::LoopBegin) {
            flushPending(pending, active, maxBatch, batchMask);
            // runLoop returns the first id after the loop, and the minus one makes up for the ++i
            // of this for statement.
            i = runLoop(nodeMask, i, batchMask) - 1;
            continue;
        }
        if (!nodeMask[i])
            continue;
        if (node.kind == NodeKind::StackBatch || node.kind == NodeKind::UnstackBatch) {
            flushPending(pending, active, maxBatch, batchMask);
            runBatchNode(i);
            continue;
        }
        if (node.kind != NodeKind::Operation)
            continue;
        OperationKind kind = node.overloadPtr->operationPtr->kind;
        // The largest input batch sets the number of elements: sizes 1, 8 and 1 give 8, sizes 8
        // and 4 throw. An empty input leaves the count alone and is reported by executeElement.
        std::size_t count = 1;
        for (std::size_t k = 1; k < node.valueIndices.size(); ++k) {
            std::size_t size = values[node.valueIndices[k]].size();
            if (size > 1 && count > 1 && size != count)
                fail("Graph node " + std::to_string(i) + " meets batches of different sizes.");
            count = std::max(count, size);
        }
        // Postponed nodes share one list of active elements, so all real batches in this sequence
        // must have the same size.
        if (count > 1 && maxBatch > 1 && count != maxBatch)
            fail("Graph node " + std::to_string(i) + " meets batches of different sizes.");
        maxBatch = std::max(maxBatch, count);
        // An Assign writes into a batch that exists already, so its slot is not resized. For the
        // others, sizing happens here on the calling thread, before workers take pointers into the
        // batch.
        if (kind != OperationKind::Assign) {
            Batch& own = values[node.valueIndices[0]];
            own.resize(count, AnyTensor(TypeCodes::UNKNOWN));
        }
        // Random operations share the one generator: they run here, element by element.
        bool serial = threadPool.isNone() || values[node.valueIndices[0]].size() == 1 || kind == OperationKind::Random;
        if (serial) {
            flushPending(pending, active, maxBatch, batchMask);
            for (std::size_t b = 0; b < count; ++b)
                if (selected(batchMask, count, b))
                    executeElement(i, b);
        } else {
            pending.push_back(i);
        }
    }
    flushPending(pending, active, maxBatch, batchMask);
}

// Runs one loop and returns the id after it. The descriptor holds the loop id, the start of the
// condition part, the condition node, the start of the body and the end, then triples of init,
// input and output nodes. A condition entry below 1 marks a reverse loop, which replays the
// recorded iterations of the loop named by the id, last one first. The mask is passed by value, so
// narrowing it does not affect the caller.
int Session::State::runLoop(Mask const& nodeMask, int begin, Mask batchMask) {
    std::vector<int> const& desc = graph->getNodeData(begin).inputs;
    int loopEnd = desc[4];
    bool any = false;
    for (int i = begin; i < loopEnd && !any; ++i)
        any = nodeMask[i];
    if (!any)
        return loopEnd;
    bool reverse = desc[2] < 1;
    int loopId = desc[0];
    std::size_t n = (desc.size() - 5) / 3;
    auto triple = [&](std::size_t v, int k) { return desc[5 + 3 * v + k]; };
    int count = 0;
    if (reverse) {
        auto found = iterationCounts.find(loopId);
        if (found == iterationCounts.end() || found->second.empty())
            fail("Graph loop " + std::to_string(begin) + " replays a loop that recorded no iterations.");
        count = found->second.back();
        found->second.pop_back();
    }
    // The recorded loop's own description, for a replay.
    if (reverse && (graph->getNodeKind(loopId) != NodeKind::LoopBegin))
        fail("Graph loop " + std::to_string(begin) + " replays a node that is not a loop.");
    std::vector<int> const& recorded = reverse ? graph->getNodeData(loopId).inputs : desc;
    std::size_t rn = (recorded.size() - 5) / 3;

    // Seeds the carried values so that the copy at the top of the first iteration finds them. A
    // forward loop puts init into output; a reverse loop passes values the other way, from output
    // into input.
    for (std::size_t v = 0; v < n; ++v) {
        int init = triple(v, 0), input = triple(v, 1), output = triple(v, 2);
        if (input == -1 || output == -1)
            continue;
        if (!reverse)
            batchOf(output) = batchOf(init);
        else
            batchOf(input) = batchOf(output);
    }
    for (;;) {
        for (std::size_t v = 0; v < n; ++v) {
            int input = triple(v, 1), output = triple(v, 2);
            if (input == -1 || output == -1)
                continue;
            // Copying at the top, before the exit test, means the values of the last body pass
            // have also been handed over when the loop ends.
            if (!reverse)
                batchOf(input) = batchOf(output);
            else
                batchOf(output) = batchOf(input);
        }
        if (!reverse) {
            runSequence(nodeMask, desc[1], desc[3], batchMask);
            Batch const& cb = batchOf(desc[2]);
            if (cb.empty())
                fail("Graph loop " + std::to_string(begin) + " has a condition without a value.");
            // A mask of one bit grows to the size of the condition batch, the new elements
            // switched on. Conditions 1, 0, 1 then turn {1, 1, 1} into {1, 0, 1}. The bits are
            // combined with "and", so an element that has stopped stays off even if its condition
            // becomes true again.
            if (batchMask.size() < cb.size())
                batchMask.resize(cb.size(), true);
            if (cb.size() == 1) {
                if (!conditionValue(cb[0]))
                    std::fill(batchMask.begin(), batchMask.end(), false);
            } else {
                for (std::size_t i = 0; i < cb.size(); ++i)
                    batchMask[i] = batchMask[i] && conditionValue(cb[i]);
            }
            if (setBits(batchMask) == 0) {
                // `count` is the number of completed body passes. The last, failing condition
                // check records no mask and no values, so the stacks match this count.
                iterationCounts[loopId].push_back(count);
                return loopEnd;
            }
        } else {
            if (count < 1)
                return loopEnd;
            if (maskStack.empty())
                fail("Graph loop " + std::to_string(begin) + " replays more iterations than were recorded.");
            batchMask = maskStack.back();
            maskStack.pop_back();
            --count;
            // Puts back what the recorded body computed in this iteration, because the replay's
            // nodes may read those slots.
            for (int i = recorded[3]; i < recorded[4]; ++i) {
                auto& saved = savedValues[graph->getValueIndex(i)];
                if (saved.empty())
                    fail("Graph loop " + std::to_string(begin) + " replays values that were not recorded.");
                batchOf(i) = saved.back();
                saved.pop_back();
            }
        }
        for (int i = desc[3]; i < loopEnd; ++i) {
            if (graph->getNodeKind(i) != NodeKind::Operation || !nodeMask[i])
                continue;
            Batch& batch = batchOf(i);
            // Selected elements start the body with a fresh untyped tensor instead of the one from
            // the previous iteration. Elements already stopped are skipped and keep their last
            // value as the loop's result.
            for (std::size_t b = 0; b < batch.size(); ++b)
                if (selected(batchMask, batch.size(), b))
                    batch[b] = AnyTensor(TypeCodes::UNKNOWN);
        }
        if (!reverse) {
            // The inputs are saved before the body and the body's own values after it, so one
            // iteration adds one entry to each. The replay takes both off before it runs its own
            // body.
            for (std::size_t v = 0; v < n; ++v)
                if (triple(v, 1) != -1 && triple(v, 2) != -1)
                    savedValues[graph->getValueIndex(triple(v, 1))].push_back(batchOf(triple(v, 1)));
        } else {
            for (std::size_t v = 0; v < rn; ++v) {
                int input = recorded[6 + 3 * v];
                if (input == -1 || recorded[7 + 3 * v] == -1)
                    continue;
                auto& saved = savedValues[graph->getValueIndex(input)];
                if (saved.empty())
                    fail("Graph loop " + std::to_string(begin) + " replays values that were not recorded.");
                batchOf(input) = saved.back();
                saved.pop_back();
            }
        }
        runSequence(nodeMask, desc[3], loopEnd, batchMask);
        if (!reverse) {
            ++count;
            maskStack.push_back(batchMask);
            for (int i = desc[3]; i < loopEnd; ++i)
                savedValues[graph->getValueIndex(i)].push_back(batchOf(i));
        }
    }
}

Session::Session(Graph const& graph) : Session(graph, ThreadPool(None{})) {}

// The graph pointer has to be set before the context is made and the slots are filled. A session
// made without a pool receives an empty one, and runSequence then postpones nothing.
Session::Session(Graph const& graph, ThreadPool const& pool) {
    State& s = BV::Detail::ObjectDetails::emplaceFields<SessionFields>(*this).state;
    BV::Detail::ObjectDetails::setClass<Session>(*this);
    s.graph = &graph.getImpl();
    s.context = s.graph->makeContext();
    s.threadPool = pool;
    s.syncWithGraph();
}

Session::State& Session::state() const { return BV::Detail::ObjectDetails::fields<SessionFields>(*this).state; }

namespace {

constexpr char const* SESSION_SOURCE = "Src/BrevantTracking/ComputationGraph/Session";

// Checks type, then dimensions, then that there is data behind a tensor of nonzero size. Each
// failure is reported and returns at once, so later checks can rely on earlier ones.
bool feedable(Placeholder const& node, AnyTensor const& value) {
    if (!BV_CHECK_AT(node.typeCode() == value.typeCode(), SESSION_SOURCE, 74, Diagnostics::Levels::REPORT))
        return false;
    auto const& nodeDimensions = node.dimensions();
    auto const& valueDimensions = value.dimensions();
    if (!BV_CHECK_AT(Detail::checkDimensions(nodeDimensions, valueDimensions), SESSION_SOURCE, 77,
                     Diagnostics::Levels::REPORT))
        return false;
    return BV_CHECK_AT(value.elementCount() >= 0 && (value.sizeInBytes() == 0 || value.data()), SESSION_SOURCE,
                       __LINE__, Diagnostics::Levels::REPORT, "%s", "fed tensor without data");
}

}  // namespace

bool Session::feed(Placeholder const& node, AnyTensor const& value) {
    // The placeholder may be newer than the last run, in which case its slot does not exist until
    // this call.
    state().syncWithGraph();
    if (!feedable(node, value))
        return false;
    // Written over the node's last batch: a session fed every frame keeps its storage.
    Batch& batch = state().batchOf(node.id());
    batch.resize(1);
    batch.front() = value;
    return true;
}

bool Session::feed(Placeholder const& node, std::vector<AnyTensor> const& values) {
    state().syncWithGraph();
    if (!BV_CHECK_AT(!values.empty(), SESSION_SOURCE, __LINE__, Diagnostics::Levels::REPORT, "%s",
                     "feed of an empty list"))
        return false;
    // The whole list is checked before anything is stored, so one unsuitable tensor leaves the
    // previous batch in place.
    for (AnyTensor const& value : values)
        if (!feedable(node, value))
            return false;
    state().batchOf(node.id()) = values;
    return true;
}

// Marks the requested nodes and, through their inputs, whatever they depend on, then evaluates the
// marked ones in id order. A requested id of -1 is ignored; other ids outside the graph throw
// before anything is evaluated.
void Session::run(std::vector<Node> const& nodes) {
    State& s = state();
    s.syncWithGraph();
    Mask& nodeMask = s.runMask;
    nodeMask.assign(static_cast<std::size_t>(s.processedNodeCount), false);
    std::vector<int>& stack = s.runStack;
    stack.clear();
    for (Node const& node : nodes) {
        if (node.id() == -1)
            continue;
        if (node.id() < 0 || node.id() >= s.processedNodeCount)
            fail("Requested node " + std::to_string(node.id()) + " is not in the graph.");
        if (!nodeMask[node.id()]) {
            nodeMask[node.id()] = true;
            stack.push_back(node.id());
        }
    }
    while (!stack.empty()) {
        int id = stack.back();
        stack.pop_back();
        for (int input : s.graph->getNodeData(id).inputs)
            if (input != -1 && !nodeMask[input]) {
                // Marked when pushed, not when popped, so a node used by several others enters the
                // stack once.
                nodeMask[input] = true;
                stack.push_back(input);
            }
    }
    // Done in a destructor so that a run ended by an exception also drops its recordings;
    // leftovers would be replayed by the next run's reverse loops. The computed values themselves
    // remain for fetching.
    struct Cleanup {
        State& s;
        ~Cleanup() {
            s.iterationCounts.clear();
            s.maskStack.clear();
            for (auto& saved : s.savedValues)
                saved.clear();
        }
    } cleanup{s};
    s.runSequence(nodeMask, 0, s.processedNodeCount, s.wholeBatch);
}

AnyTensor const& Session::fetch(Node const& node) const {
    std::vector<AnyTensor> const& batch = fetchBatch(node);
    if (batch.empty())
        fail("Node " + std::to_string(node.id()) + " has no value to fetch.");
    return batch.front();
}

// A node never fed nor computed has an empty batch, which is its answer; a node the session
// has no slot for (added to the graph after the last feed or run) has none to read.
std::vector<AnyTensor> const& Session::fetchBatch(Node const& node) const {
    if (node.id() < 0 || node.id() >= state().processedNodeCount)
        fail("Node " + std::to_string(node.id()) + " is not in the session.");
    // This refers to the session's own slot, not a copy. A later run or feed can change the
    // contents, and one that adds slots for new nodes can move the batch, so callers should copy
    // what they want to keep.
    return state().batchOf(node.id());
}

// Random operations draw from this generator on the calling thread, in node order and then element
// by element, so a thread pool does not change the order of the draws.
Random<XorshiftRng> Session::getRandom() const { return state().context.random; }
void Session::setRandom(Random<XorshiftRng> const& random) { state().context.random = random; }

// The session's type record, registered like the graph's: with the attached flag set, so that
// it is listed in no property table and a session is never made by name (it needs a graph).
static Property const SESSION_REGISTRATION =
    Property::registerProperty(new ::BV::Detail::PropertyImpl<Session, char>(nullptr, 0, '\0'), typeid(Session), true);
// Statics in one source file are initialized in the order of their definitions, so this lookup
// comes after the registration above.
static Type const SESSION_TYPE = Type::of(typeid(Session));

}  // namespace BV::CG
