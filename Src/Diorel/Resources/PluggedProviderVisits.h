#pragma once
// The visitor's operations for provider classes that live in libraries above the scene,
// which cannot see the visitor's definition.

namespace BV::Diorel::Resources {

class IResourceProviderVisitor;
class OpticalFlowTextureProvider;

// Nothing for a null visitor.
void visitPlugged(IResourceProviderVisitor* visitor, OpticalFlowTextureProvider* provider);

}  // namespace BV::Diorel::Resources
