#pragma once
// Compiles a pipeline description into the function that runs its stages on every
// frame. Only the stages that produce the requested outputs, and what they depend on,
// are initialized (once, dependencies first). Slow stages ("InitializeAsync") may be
// initialized in the background while declared alternatives run in their place; the
// pipeline switches to the full set on the first frame after that work has finished.

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/DependencyGraph.h"
#include "Src/BrevantTracking/Processing/PipelineStage.h"

namespace BV {

// Called with a Frame: whether every stage succeeded. Throws std::runtime_error
// "[FaceTracking] Pipeline initialization failed." from the frame after a failed
// background initialization, and from every call after it.
using CompiledPipeline = std::function<bool(Object const&)>;

class PipelineCompiler : public Object {
    BV_OBJECT_HANDLE(PipelineCompiler, Object)

public:
    PipelineCompiler();
    explicit PipelineCompiler(DependencyGraph graph);

    // Names are outputs, "Type:<class>" or "Name:<object name>"; unknown ones are
    // skipped. An empty function when a needed stage fails to initialize or the context
    // is not a PipelineContext. Without an async runner on the context, an async
    // compilation starts a thread of its own; std::system_error "thread constructor
    // failed" when it cannot.
    CompiledPipeline compile(Object context, std::vector<std::string> const& names, bool async);
    // The same with C strings; a null name is skipped like an unknown one.
    CompiledPipeline compile(Object context, std::vector<char const*> const& names, bool async);
    // A braced list of literals, which would fit either vector: taken as C strings.
    CompiledPipeline compile(Object context, std::initializer_list<char const*> names, bool async);
    // The next compilation that needs a stage initializes it again; its releaser is not called.
    void initializeNodesOnNextCompilation();

private:
    // The requested nodes by index, in the order of their names.
    CompiledPipeline compileImpl(Object context, std::vector<int> const& requested, bool async);
};

}  // namespace BV
