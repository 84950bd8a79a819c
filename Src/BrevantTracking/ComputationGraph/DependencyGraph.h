#pragma once
// The description of a face pipeline: its node objects in order and the annotations
// that the nodes carry (what they depend on, their output names, background
// initialisation, a context), plus the names of device-dependent resources.

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Data/Property.h"

namespace BV {

class DependencyGraph : public Object {
    BV_OBJECT_HANDLE(DependencyGraph, Object)

public:
    DependencyGraph();

    List<Object> getNodes() const;
    void setNodes(List<Object> const& nodes);
    List<String> getDeviceDependentResourceNames() const;
    void setDeviceDependentResourceNames(List<String> const& names);

    static String getDependsOn(Object const& node);
    static void setDependsOn(Object& node, String const& names);
    static bool getInitializeAsync(Object const& node);
    static void setInitializeAsync(Object& node, bool async);
    static String getOutput(Object const& node);
    static void setOutput(Object& node, String const& name);
    static Object getContext(Object const& node);
    static void setContext(Object& node, Object const& context);

    static Property const NodesProperty;
    static AttachedProperty const DependsOnProperty;
    static AttachedProperty const InitializeAsyncProperty;
    static AttachedProperty const OutputProperty;
    static AttachedProperty const ContextProperty;
    static Property const DeviceDependentResourceNamesProperty;
};

}  // namespace BV
