/*
 * Picks one of two texture mappers from the side texture mode and prepares it with the same
 * parameters and shapes before the constructor returns.
 */
#include "Src/Diorel/Text/Primitives/internal/ExtrudeTextureMapper.h"

#include "Src/Diorel/Text/Primitives/internal/PerimeterTextureMapper.h"
#include "Src/Diorel/Text/Primitives/internal/SideWrappedTextureMapper.h"

namespace BV::Diorel::Primitives {

ExtrudeTextureMapper::ExtrudeTextureMapper(const ExtrudeParameters& parameters,
                                           const std::vector<PolygonWithHoles>& shapes) {
    // Every mode other than SideWrappedTexture gets the perimeter mapper.
    if (parameters.sideTextureMode == ExtrudeParameters::SideTextureMode::SideWrappedTexture)
        mapper_ = std::make_unique<SideWrappedTextureMapper>();
    else
        mapper_ = std::make_unique<PerimeterTextureMapper>();
    mapper_->prepare(parameters, shapes);
}

}  // namespace BV::Diorel::Primitives
