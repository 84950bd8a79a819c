#include "Src/BrevantTracking/Processing/PipelineCompiler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <unordered_map>

#include "Src/BrevantTracking/ComputationGraph/Builder.h"
#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Tracking/AsyncHelper.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

#undef BV_REPORTED_SOURCE
#define BV_REPORTED_SOURCE "Src/BrevantTracking/Processing/PipelineCompiler"  // the name its reports are known by

namespace BV {

namespace {

constexpr char const* INITIALIZATION_FAILED = "[FaceTracking] Pipeline initialization failed.";

enum Kind : int { NONE = 0, STAGE = 1, BUILDER = 2 };

struct Node {
    // Both set only for a stage node; they hold its handle, so the stage lives as long as
    // the compiler.
    std::function<bool(Object const&)> initializer;
    std::function<void()> releaser;
    std::atomic<bool> initialized{false};
    std::mutex lock;
    Object description{None{}};
    int kind = NONE;

    Polymorphic<PipelineStage> stage() const { return Polymorphic<PipelineStage>(description); }

    // Under the lock.
    void release() {
        if (initialized.exchange(false))
            releaser();
    }
};

}  // namespace

template <>
struct ObjectFields<PipelineCompiler> {
    std::unordered_map<std::string, int> names;
    std::deque<Node> nodes;
    std::vector<std::vector<int>> dependencies;
    std::vector<int> alternatives;

    ~ObjectFields() {
        for (Node& node : nodes) {
            std::lock_guard<std::mutex> guard(node.lock);
            node.release();
        }
    }
};

namespace {

using CompilerFields = Detail::VirtualObjectFields<PipelineCompiler>;

CompilerFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<CompilerFields>(object); }

using StageList = std::vector<Polymorphic<PipelineStage>>;

bool runStages(StageList const& stages, std::size_t count, Frame& frame, PipelineContext& context) {
    for (std::size_t i = 0; i < count; ++i)
        if (!stages[i]->process(frame, context))
            return false;
    return true;
}

// Initializes one node for a pass; false fails the pass.
bool initializeNode(Node& node, Object const& context) {
    std::unique_lock<std::mutex> guard(node.lock, std::try_to_lock);
    if (!guard.owns_lock()) {
        // Another pass is initializing it: wait for that and share its outcome rather
        // than trying a failed initialization again at once.
        guard.lock();
        return node.initialized;
    }
    if (node.initialized)
        return true;
    if (node.kind != STAGE || !node.initializer(context))
        return false;
    node.initialized = true;
    return true;
}

bool readyForQuickPass(Node const& node) { return node.initialized; }

int resolveAndInitialize(CompilerFields& f, Object const& context, std::vector<int> const& requested, bool substitute,
                         std::vector<int>& out) {
    std::size_t n = f.nodes.size();
    std::vector<bool> visited(n, false);
    std::vector<int> chosen(n, -1);
    std::vector<std::pair<int, bool>> stack;
    int result = 0;
    for (int r : requested)
        stack.emplace_back(r, false);
    while (!stack.empty()) {
        auto [index, post] = stack.back();
        stack.pop_back();
        auto u = static_cast<std::size_t>(index);
        if (post) {
            if (!initializeNode(f.nodes[u], context))
                return -1;
            continue;
        }
        if (visited[u])
            continue;
        visited[u] = true;
        if (chosen[u] >= 0)
            continue;
        int c = index;
        bool pushed = true;
        if (substitute) {
            bool dropped = false;
            while (DependencyGraph::getInitializeAsync(f.nodes[static_cast<std::size_t>(c)].description) &&
                   !readyForQuickPass(f.nodes[static_cast<std::size_t>(c)])) {
                c = f.alternatives[static_cast<std::size_t>(c)];
                if (c < 0) {
                    dropped = true;
                    break;
                }
                if (chosen[static_cast<std::size_t>(c)] >= 0) {
                    pushed = false;
                    break;
                }
            }
            if (dropped)
                continue;
        }
        auto uc = static_cast<std::size_t>(c);
        if (pushed) {
            result |= f.nodes[uc].kind;
            out.push_back(c);
            stack.emplace_back(c, true);
        }
        for (int k = index; k >= 0; k = k == c ? -1 : f.alternatives[static_cast<std::size_t>(k)])
            chosen[static_cast<std::size_t>(k)] = c;
        // A stand-in chosen earlier still has its dependencies visited from here.
        for (int dependency : f.dependencies[uc])
            stack.emplace_back(dependency, false);
    }
    std::sort(out.begin(), out.end());
    return result;
}

std::vector<int> parseDependsOn(std::unordered_map<std::string, int> const& names, std::string_view text) {
    std::vector<int> found;
    auto separator = [](char ch) { return ch == ' ' || ch == ','; };
    auto lookUp = [&](std::string const& name) {
        auto it = names.find(name);
        if (it != names.end())
            found.push_back(it->second);
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && separator(text[pos]))
            ++pos;
        if (pos == text.size())
            break;
        std::size_t end = pos;
        while (end < text.size() && !separator(text[end]))
            ++end;
        lookUp(std::string(text.substr(pos, end - pos)));
        pos = end;
    }
    if (!text.empty() && separator(text.back()))
        lookUp(std::string());
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

class SwitchPipelineStage;

// Stands alone in a fresh pipeline: runs the quick pass's stages until the full pass
// has finished, then installs the full stage list into the pipeline.
template <>
struct ObjectFields<SwitchPipelineStage> {
    std::future<int> pending;
    // Written by the full pass before it fulfils `pending`; shared so the pass holds no
    // handle of this stage (its future would then keep the stage alive).
    std::shared_ptr<std::vector<int>> fullNodes = std::make_shared<std::vector<int>>();
    PipelineCompiler compiler{None{}};  // keeps the nodes alive until the switch
    std::shared_ptr<StageList> fallback;
    // The live list holds this stage: a shared reference back would keep both, and
    // every stage of a pipeline dropped before the switch, alive for ever.
    std::weak_ptr<StageList> live;
    bool failed = false;
};

using SwitchFields = Detail::VirtualObjectFields<SwitchPipelineStage>;

class SwitchPipelineStage : public PipelineStage {
    BV_OBJECT_HANDLE(SwitchPipelineStage, PipelineStage)

public:
    SwitchPipelineStage() {
        Detail::ObjectDetails::emplaceFields<SwitchFields>(*this);
        Detail::ObjectDetails::setClass<SwitchPipelineStage>(*this);
    }
    SwitchFields& fields() const { return Detail::ObjectDetails::fields<SwitchFields>(*this); }

    bool process(Frame& frame, PipelineContext& context) override {
        SwitchFields& f = fields();
        if (f.failed)
            throw std::runtime_error(INITIALIZATION_FAILED);
        if (f.pending.wait_for(std::chrono::nanoseconds(0)) != std::future_status::ready)
            return runStages(*f.fallback, f.fallback->size(), frame, context);
        // The result can be taken once: a failure stays with this stage for later frames.
        f.failed = true;
        int result = f.pending.get();
        if (result < 0)
            throw std::runtime_error(INITIALIZATION_FAILED);
        f.failed = false;
        StageList full;
        if (result == STAGE) {
            CompilerFields& nodes = fieldsOf(f.compiler);
            for (int index : *f.fullNodes)
                full.push_back(nodes.nodes[static_cast<std::size_t>(index)].stage());
        }
        std::shared_ptr<StageList> live = f.live.lock();
        f.fallback.reset();
        f.compiler = PipelineCompiler(None{});
        if (live)
            *live = full;
        // This handle may be the last one left once the live list dropped it.
        return runStages(full, full.size(), frame, context);
    }
};

PipelineCompiler::PipelineCompiler() : PipelineCompiler(DependencyGraph()) {}

PipelineCompiler::PipelineCompiler(DependencyGraph graph) {
    CompilerFields& f = Detail::ObjectDetails::emplaceFields<CompilerFields>(*this);
    Detail::ObjectDetails::setClass<PipelineCompiler>(*this);
    List<Object> nodes = graph.isNone() ? List<Object>() : graph.getNodes();
    int n = nodes.isNone() ? 0 : nodes.size();
    f.alternatives.assign(static_cast<std::size_t>(n), -1);
    std::vector<int> last(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        last[static_cast<std::size_t>(i)] = i;
        Object const& object = nodes[i];
        Node& node = f.nodes.emplace_back();
        node.description = object;
        if (isInstance<PipelineStage>(object)) {
            node.kind = STAGE;
            Polymorphic<PipelineStage> stage(object);
            node.initializer = [stage](Object const& context) {
                PipelineContext pipelineContext = object_cast<PipelineContext>(context);
                return stage->initialize(pipelineContext);
            };
            node.releaser = [stage] { stage->deinitialize(); };
        } else if (isInstance<Builder>(object)) {
            node.kind = BUILDER;
        } else {
            BV_CHECK_MSG(false, Diagnostics::Levels::REPORT, "Not implemented");
        }
        std::vector<int> dependencies = parseDependsOn(f.names, DependencyGraph::getDependsOn(object).view());
        std::string output(DependencyGraph::getOutput(object).view());
        auto it = f.names.find(output);
        if (it == f.names.end()) {
            f.names.emplace(output, i);
        } else if (std::binary_search(dependencies.begin(), dependencies.end(), it->second)) {
            it->second = i;  // refines the result it depends on
        } else {
            auto p = static_cast<std::size_t>(it->second);
            f.alternatives[static_cast<std::size_t>(last[p])] = i;
            last[p] = i;
        }
        // A none node's type is the undefined one, whose class name is empty.
        f.names.emplace("Type:" + std::string(object.getType().getClassName().view()), i);
        if (!object.isNone()) {
            String name = ObjectHelper::getName(object);
            if (!name.empty())
                f.names.emplace("Name:" + std::string(name.view()), i);
        }
        f.dependencies.push_back(std::move(dependencies));
    }
}

namespace {
// Names without an entry are skipped; duplicates stay.
template <class Names>
std::vector<int> lookUp(CompilerFields const& f, Names const& names) {
    std::vector<int> requested;
    for (auto const& name : names) {
        if constexpr (std::is_pointer_v<std::decay_t<decltype(name)>>) {
            if (!name)
                continue;
        }
        auto it = f.names.find(std::string(name));
        if (it != f.names.end())
            requested.push_back(it->second);
    }
    return requested;
}
}  // namespace

CompiledPipeline PipelineCompiler::compile(Object context, std::vector<std::string> const& names, bool async) {
    return compileImpl(std::move(context), lookUp(fieldsOf(*this), names), async);
}

CompiledPipeline PipelineCompiler::compile(Object context, std::vector<char const*> const& names, bool async) {
    return compileImpl(std::move(context), lookUp(fieldsOf(*this), names), async);
}

CompiledPipeline PipelineCompiler::compile(Object context, std::initializer_list<char const*> names, bool async) {
    return compileImpl(std::move(context), lookUp(fieldsOf(*this), names), async);
}

CompiledPipeline PipelineCompiler::compileImpl(Object context, std::vector<int> const& requested, bool async) {
    CompilerFields& f = fieldsOf(*this);
    std::vector<int> quick;
    if (resolveAndInitialize(f, context, requested, true, quick) < 0)
        return {};

    SwitchPipelineStage switcher;
    SwitchFields& s = switcher.fields();
    PipelineCompiler self = *this;
    auto fullPass = [self, context, requested, fullNodes = s.fullNodes]() {
        return resolveAndInitialize(fieldsOf(self), context, requested, false, *fullNodes);
    };
    AsyncHelper::AsyncRunnerFunction runner = AsyncHelper::getAsyncRunnerFunction(context);
    if (async && runner) {
        auto promise = std::make_shared<std::promise<int>>();
        s.pending = promise->get_future();
        runner([promise, fullPass]() {
            try {
                promise->set_value(fullPass());
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
    } else if (async) {
        try {
            s.pending = std::async(std::launch::async, fullPass);
        } catch (std::system_error const& error) {
            throw std::system_error(error.code(), "thread constructor failed");
        }
    } else {
        std::promise<int> promise;
        promise.set_value(fullPass());
        s.pending = promise.get_future();
    }
    auto live = std::make_shared<StageList>();
    live->push_back(Polymorphic<PipelineStage>(switcher));
    s.live = live;
    s.fallback = std::make_shared<StageList>();
    for (int index : quick)
        s.fallback->push_back(f.nodes[static_cast<std::size_t>(index)].stage());
    s.compiler = *this;

    if (!isInstance<PipelineContext>(context))
        return {};
    PipelineContext pipelineContext = object_cast<PipelineContext>(context);
    // The pipeline holds the compiler too: dropping its last handle releases the stages
    // that the pipeline still runs.
    return [live, pipelineContext, self = *this](Object const& object) mutable {
        if (!isInstance<Frame>(object))
            return false;
        Frame frame(Detail::ViewTag{}, object);
        // The count is fixed first: the switching stage may replace the list mid-run.
        std::size_t count = live->size();
        for (std::size_t i = 0; i < count; ++i) {
            // A handle of its own: the switching stage leaves the list while it runs.
            Polymorphic<PipelineStage> stage = (*live)[i];
            if (!stage->process(frame, pipelineContext))
                return false;
        }
        return true;
    };
}

void PipelineCompiler::initializeNodesOnNextCompilation() {
    // The stages are initialized again as they are, without their releasers.
    for (Node& node : fieldsOf(*this).nodes)
        node.initialized.exchange(false);
}

}  // namespace BV
