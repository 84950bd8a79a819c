/*
 * Ties a graph description to the property system. The node list and the resource names are
 * properties of the graph object itself, while dependencies, the async flag, the output name and
 * the context are attached properties held by whichever node object is passed in. Each accessor is
 * a typed read or write through its property object, so both have to name the same value type. The
 * property objects are static data, so accessors must not be called from static initialisers of
 * other source files, whose relative order is unspecified.
 */
#include "Src/BrevantTracking/ComputationGraph/DependencyGraph.h"

#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {

Property const DependencyGraph::NodesProperty =
    Detail::makeProperty<DependencyGraph, List<Object>>("Nodes", PropertyFlags::CONTENT_PROPERTY);
AttachedProperty const DependencyGraph::DependsOnProperty =
    Detail::makeAttachedProperty<DependencyGraph, String>("DependsOn", PropertyFlags::ORDINARY);
// Made with an explicit false, as ContextProperty is with None; DependsOn and Output name no such
// value.
AttachedProperty const DependencyGraph::InitializeAsyncProperty =
    Detail::makeAttachedProperty<DependencyGraph, bool>("InitializeAsync", PropertyFlags::ORDINARY, false);
AttachedProperty const DependencyGraph::OutputProperty =
    Detail::makeAttachedProperty<DependencyGraph, String>("Output", PropertyFlags::ORDINARY);
AttachedProperty const DependencyGraph::ContextProperty =
    Detail::makeAttachedProperty<DependencyGraph, Object>("Context", PropertyFlags::ORDINARY, None{});
Property const DependencyGraph::DeviceDependentResourceNamesProperty =
    Detail::makeProperty<DependencyGraph, List<String>>("DeviceDependentResourceNames", PropertyFlags::ORDINARY);

DependencyGraph::DependencyGraph() { Detail::ObjectDetails::setClass<DependencyGraph>(*this); }

List<Object> DependencyGraph::getNodes() const { return Detail::readValue<List<Object>>(*this, NodesProperty); }
void DependencyGraph::setNodes(List<Object> const& nodes) { Detail::writeValue(*this, NodesProperty, nodes); }
List<String> DependencyGraph::getDeviceDependentResourceNames() const {
    return Detail::readValue<List<String>>(*this, DeviceDependentResourceNamesProperty);
}
void DependencyGraph::setDeviceDependentResourceNames(List<String> const& names) {
    Detail::writeValue(*this, DeviceDependentResourceNamesProperty, names);
}

// The annotation accessors need no graph, since the value belongs to the node. Nothing here checks
// that the node is listed in a graph, and the names come back as one unsplit string.
String DependencyGraph::getDependsOn(Object const& node) { return Detail::readValue<String>(node, DependsOnProperty); }
void DependencyGraph::setDependsOn(Object& node, String const& names) {
    Detail::writeValue(node, DependsOnProperty, names);
}
bool DependencyGraph::getInitializeAsync(Object const& node) {
    return Detail::readValue<bool>(node, InitializeAsyncProperty);
}
void DependencyGraph::setInitializeAsync(Object& node, bool async) {
    Detail::writeValue(node, InitializeAsyncProperty, async);
}
String DependencyGraph::getOutput(Object const& node) { return Detail::readValue<String>(node, OutputProperty); }
void DependencyGraph::setOutput(Object& node, String const& name) { Detail::writeValue(node, OutputProperty, name); }
Object DependencyGraph::getContext(Object const& node) { return Detail::readValue<Object>(node, ContextProperty); }
void DependencyGraph::setContext(Object& node, Object const& context) {
    Detail::writeValue(node, ContextProperty, context);
}

}  // namespace BV
