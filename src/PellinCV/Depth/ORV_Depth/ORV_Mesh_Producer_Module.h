#pragma once
// The mesh producer ("ORV_Mesh_Producer") in its least form: registered in
// the chains, keeping its parameters, and delivering empty meshes until the
// mesh building lands.

#include <string>

#include "src/PellinCV/Depth/ORVModule.h"

namespace ORV_STEREO {

class ORVCommonStereoData;

namespace MeshProducer {
constexpr int PARAM_MAX_Z = 0;
constexpr int PARAM_TARGET_PIX_MOVEMENT = 1;
constexpr int PARAM_FOCUS_REGION_FRACTION = 2;
constexpr int PARAM_EXPERIMENT_NUMBER = 3;
}  // namespace MeshProducer

class ORV_Mesh_Producer_Module : public ORVModule {
public:
    ORV_Mesh_Producer_Module(std::string name, bool manualInput);

    // Empties the record's front and back meshes and the back texture; true.
    // Throws std::runtime_error for a record that is not a stereo record.
    bool ProcessFrame(ORVCommonData* data) override;
    // MeshMaxZ, MeshTargetPixMovement, SetFocusRegionFraction and
    // MeshExperimentNumber; false for any other id.
    bool SetParam(int id, const void* value) override;

    bool manualInput() const { return m_manualInput; }

private:
    bool m_manualInput;
};

}  // namespace ORV_STEREO
