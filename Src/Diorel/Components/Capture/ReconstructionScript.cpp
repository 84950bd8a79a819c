// The script surface of the reconstruction component: textures, mesh, poses, the ROAM
// switches and the reconstruction tracker's parameters, all at the internal level.

#include <memory>
#include <optional>
#include <string>

#include "Src/Diorel/Components/Capture/Reconstruction.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel::Components {

using Params = Tracking::Reconstruction::TrackerParams;

// Reading an unset parameter gives false or 0, like one set to that; no script call unsets
// a parameter again.
template <typename T>
void Reconstruction::bindReconstructionTrackingParam(Scripting::Binder& binder, const std::string& name,
                                                     std::optional<T> Params::*member,
                                                     Infrastructure::Visibility visibility) {
    // The pointer to member is captured by value, so the two lambdas stay usable after this call
    // returns. T is deduced from the optional's own type, which makes the script property take the
    // type of the tracker field without naming it at the call. The setter always leaves the
    // optional holding a value, so writing 0 is not the same as never writing: a script reads 0 in
    // both cases, but has_value differs for C++ code.
    binder.addProperty(
        name, [member](Reconstruction& self) { return (self.getTrackerParams().*member).value_or(T{}); },
        [member](Reconstruction& self, T value) { self.trackerParams().*member = value; }, visibility);
}

void Reconstruction::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = Reconstruction;
    // Everything registered here sits between this call and endClass, including the tracker
    // parameters at the end, because the helper is handed the same binder.
    binder.beginClass<Self, Component>("Reconstruction", INTERNAL);
    binder.addExternalMethod(
        "getDepthmapTexture", [](Self& self) { return self.getDepthmapTexture(); }, INTERNAL);
    // The index is not checked in this layer. A negative one, or one at or past getDepthmapCount,
    // reaches the component's method unchanged, and the same holds for the three other ByIndex
    // methods below.
    binder.addExternalMethod(
        "getDepthmapTextureByIndex", [](Self& self, int32_t index) { return self.getDepthmapTextureByIndex(index); },
        INTERNAL);
    binder.addExternalMethod(
        "getImageTextureByIndex", [](Self& self, int32_t index) { return self.getImageTextureByIndex(index); },
        INTERNAL);
    binder.addExternalMethod(
        "getDepthmapMesh", [](Self& self) { return self.getDepthmapMesh(); }, INTERNAL);
    // Reads and writes go through the component's accessors, not its fields, so whatever the
    // setter does besides storing also happens for a script.
    binder.addProperty(
        "useROAM", [](Self& self) { return self.getROAMEnabled(); },
        [](Self& self, bool enabled) { self.setROAMEnabled(enabled); }, INTERNAL);
    // Any number is kept; only Triangles, Points and Lines can be built.
    binder.addProperty(
        "meshTopology", [](Self& self) { return static_cast<int32_t>(self.getMeshTopology()); },
        [](Self& self, int32_t topology) { self.setMeshTopology(static_cast<Primitives::Topology>(topology)); },
        INTERNAL);
    // The script names of this property and the next leave out the ROAM prefix of the accessors
    // behind them. Neither value is checked or clamped here before the setter gets it.
    binder.addProperty(
        "threshold", [](Self& self) { return self.getROAMErrorThreshold(); },
        [](Self& self, float threshold) { self.setROAMErrorThreshold(threshold); }, INTERNAL);
    binder.addProperty(
        "subdivisionDepth", [](Self& self) { return self.getROAMSubdivisionDepth(); },
        [](Self& self, int32_t depth) { self.setROAMSubdivisionDepth(depth); }, INTERNAL);
    binder.addExternalMethod(
        "getDepthmapFocalLength", [](Self& self) { return self.getDepthmapFocalLength(); }, INTERNAL);
    binder.addExternalMethod(
        "getDepthmapCount", [](Self& self) { return self.getDepthmapCount(); }, INTERNAL);
    binder.addExternalMethod(
        "getDepthmapPositionByIndex", [](Self& self, int32_t index) { return self.getDepthmapPositionByIndex(index); },
        INTERNAL);
    binder.addExternalMethod(
        "getDepthmapRotationByIndex", [](Self& self, int32_t index) { return self.getDepthmapRotationByIndex(index); },
        INTERNAL);
    binder.addExternalMethod(
        "getDepthmapMinDepth", [](Self& self) { return self.getDepthmapMinDepth(); }, INTERNAL);
    binder.addExternalMethod(
        "getDepthmapMaxDepth", [](Self& self) { return self.getDepthmapMaxDepth(); }, INTERNAL);
    binder.addExternalMethod(
        "isReconstructionAvailable", [](Self& self) { return self.isReconstructionAvailable(); }, INTERNAL);
    binder.addExternalMethod(
        "isROAMReconstructionSupported", [](Self& self) { return self.isROAMReconstructionSupported(); }, INTERNAL);
    // The lambda has no return statement, so a script gets no value from starting or from ending.
    // It has to ask isReconstructionAvailable separately.
    binder.addExternalMethod(
        "startReconstruction", [](Self& self) { self.startReconstruction(); }, INTERNAL);
    binder.addExternalMethod(
        "endReconstruction", [](Self& self) { self.endReconstruction(); }, INTERNAL);

    // The string is the name scripts use and the member pointer selects the field, so the two must
    // be kept in step by hand; the compiler cannot notice a name paired with the wrong field of
    // the same type.
    bindReconstructionTrackingParam(binder, "multiDepthmap", &Params::multiDepthmap, INTERNAL);
    bindReconstructionTrackingParam(binder, "viewLevel", &Params::viewLevel, INTERNAL);
    bindReconstructionTrackingParam(binder, "depthmapLevel", &Params::depthmapLevel, INTERNAL);
    bindReconstructionTrackingParam(binder, "dataTermStrength", &Params::dataTermStrength, INTERNAL);
    // These two are writable tracker parameters, separate from the read-only getDepthmapMinDepth
    // and getDepthmapMaxDepth methods above. Each assignment stores one field without comparing it
    // with the other.
    bindReconstructionTrackingParam(binder, "minDepth", &Params::minDepth, INTERNAL);
    bindReconstructionTrackingParam(binder, "maxDepth", &Params::maxDepth, INTERNAL);
    bindReconstructionTrackingParam(binder, "imagePriorSigma", &Params::imagePriorSigma, INTERNAL);
    bindReconstructionTrackingParam(binder, "imagePriorConstant", &Params::imagePriorConstant, INTERNAL);
    bindReconstructionTrackingParam(binder, "doFinalBundle", &Params::doFinalBundle, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
