#pragma once
// Base of the pipeline's stages, the compile context they receive and the resource
// loader the host supplies. The compiler initializes a stage once, runs `process` on
// every frame and calls `deinitialize` when it drops an initialized stage.

#include "Src/BrevantTracking/Data/String.h"
#include "Src/BrevantTracking/Processing/Frame.h"

namespace BV {

class PipelineContext : public Object {
    BV_OBJECT_HANDLE(PipelineContext, Object)

public:
    PipelineContext();
};

class ResourceLoader : public Object {
    BV_OBJECT_HANDLE(ResourceLoader, Object)

public:
    ResourceLoader();
    // The none object when nothing is found.
    virtual Object loadResourceFromFile(String const& path) const;
};

class PipelineStage : public Object {
    BV_OBJECT_HANDLE(PipelineStage, Object)

public:
    PipelineStage();
    virtual bool prepare();
    virtual bool initialize(PipelineContext& context);
    virtual void deinitialize();
    virtual bool execute(Frame& frame);
    virtual bool process(Frame& frame, PipelineContext& context);

    // "Frame." looks on the frame, "Context." on the context, then the context's loader
    // gets the whole path, else the file of that path is read.
    static Object findObjectByPath(Frame const& frame, PipelineContext const& context, String const& path);
    // True when a "Frame." or "Context." prefix matched.
    static bool setObjectByPath(Frame& frame, PipelineContext& context, String const& path, Object const& value);

    bool getConcurrent() const;
    void setConcurrent(bool value);
    String getDependency() const;
    void setDependency(String const& value);
    static bool hasResourceLoader(Object const& object);
    static ResourceLoader getResourceLoaderPtr(Object const& object);
    static void setResourceLoader(Object& object, ResourceLoader const& loader);
    static String getTemporaryDir(Object const& object);
    static void setTemporaryDir(Object& object, String const& path);

    static AttachedProperty const ConcurrentProperty;
    static AttachedProperty const DependencyProperty;
    static AttachedProperty const ResourceLoaderProperty;
    static AttachedProperty const TemporaryDirProperty;
};

}  // namespace BV
