#include "src/PellinCV/Depth/ORV_Depth/ORV_Mesh_Producer_Module.h"

#include <stdexcept>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {

using namespace MeshProducer;

ORV_Mesh_Producer_Module::ORV_Mesh_Producer_Module(std::string name, bool manualInput)
    : ORVModule(std::move(name)), m_manualInput(manualInput) {}

bool ORV_Mesh_Producer_Module::SetParam(int id, const void* value) {
    int slot = -1;
    switch (id) {
        case StereoParams::MeshMaxZ: slot = PARAM_MAX_Z; break;
        case StereoParams::MeshTargetPixMovement: slot = PARAM_TARGET_PIX_MOVEMENT; break;
        case StereoParams::SetFocusRegionFraction: slot = PARAM_FOCUS_REGION_FRACTION; break;
        case StereoParams::MeshExperimentNumber: slot = PARAM_EXPERIMENT_NUMBER; break;
        default: return false;
    }
    m_params[slot] = static_cast<float>(*static_cast<const double*>(value));
    logParameterLine(m_name, id, m_params[slot]);
    return true;
}

bool ORV_Mesh_Producer_Module::ProcessFrame(ORVCommonData* data) {
    auto* d = dynamic_cast<ORVCommonStereoData*>(data);
    m_pCommonData = d;
    if (d == nullptr)
        throw std::runtime_error("Null common data pointer received");
    d->m_meshVertices.clear();
    d->m_meshTexCoords.clear();
    d->m_meshTriangles.clear();
    d->m_backMeshVertices.clear();
    d->m_backMeshTexCoords.clear();
    d->m_backMeshTriangles.clear();
    d->m_meshBackTexture.release();
    return true;
}

}  // namespace ORV_STEREO
