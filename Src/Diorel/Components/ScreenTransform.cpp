/*
 * Fits mesh content into a screen rectangle in two stages. The static calculation turns stretch
 * mode, alignment and pivot into a scale and a translation, using BaseMeshVisual's helpers;
 * processMesh feeds it the visual's settings and writes the result to the visual's internal
 * transform.
 */
#include "Src/Diorel/Components/ScreenTransform.h"

#include <cmath>

#include "Src/Diorel/Components/BaseMeshVisual.h"
#include "Src/Diorel/Transform.h"

namespace BV::Diorel::Components {

std::pair<glm::vec3, glm::vec3> ScreenTransform::calculateInternalScaleTranslation(const glm::vec2& rectSize,
                                                                                   const glm::vec2& pivot,
                                                                                   const ScreenTransformConfig& config,
                                                                                   glm::vec3 contentSize, float aspect,
                                                                                   bool useAspect) {
    // A flat axis counts as size 1, because the extents serve as divisors below; a quad of depth 0
    // thus takes the stretched depth itself as its z scale.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(contentSize[i]) <= 1e-6f)
            contentSize[i] = 1.0f;
    // Proportions relative to height: content of 4 x 2 x 1 gives (2, 1, 0.5). A caller's aspect
    // replaces only the first.
    glm::vec3 aspects(contentSize.x / contentSize.y, 1.0f, contentSize.z / contentSize.y);
    if (useAspect)
        aspects.x = aspect;
    glm::vec3 rect(rectSize.x, rectSize.y, 1.0f);
    glm::vec3 stretched = BaseMeshVisual::calculateStretchedRect(config.stretchMode, rect, aspects);
    glm::vec3 offset =
        BaseMeshVisual::calculateAlignmentOffset(config.horizontalAlignment, config.verticalAlignment, rect, stretched);
    glm::vec3 scale = stretched / contentSize;
    // The pivot counts in half sizes: pivot 1 on a rectangle 4 wide moves the content by -2.
    glm::vec3 translation(offset.x - pivot.x * rectSize.x / 2.0f, offset.y - pivot.y * rectSize.y / 2.0f, offset.z);
    return {scale, translation};
}

void ScreenTransform::processMesh(const TransformInfo& info, BaseMeshVisual& visual, const glm::vec3& meshSize,
                                  float aspect, bool useAspect) const {
    ScreenTransformConfig config{visual.getStretchMode(), visual.getHorizontalAlignment(),
                                 visual.getVerticalAlignment()};
    auto [scale, translation] =
        calculateInternalScaleTranslation(info.rect.getSize(), info.pivot, config, meshSize, aspect, useAspect);
    visual.setUseInternaltransform(true);
    Transform* internal = visual.getInternalTransform();
    internal->setLocalScale(scale);
    internal->setLocalPosition(translation);
}

}  // namespace BV::Diorel::Components
