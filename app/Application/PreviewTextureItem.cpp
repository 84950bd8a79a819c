/*
 * Turns the latest frame into a two-level scene graph: a transform node for mirroring above a
 * PreviewTextureNode that draws. The setters only store state and call update(); Qt later calls
 * updatePaintNode() while the GUI thread is blocked, so it reads the members without a lock.
 */
#include "app/Application/PreviewTextureItem.h"

#include <QSGTransformNode>
#include <cmath>

#include "app/Application/internal/PreviewTextureNode.h"
#include "app/Actions/OpenGLTexture.h"

namespace VCam {

PreviewTextureItem::PreviewTextureItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    setObjectName(defaultObjectName());
}

PreviewTextureItem::~PreviewTextureItem() = default;

void PreviewTextureItem::setMirrorHorizontally(bool mirror) {
    if (mirror == mirrorHorizontally_)
        return;
    mirrorHorizontally_ = mirror;
    emit mirrorHorizontallyChanged();
    update();
}

void PreviewTextureItem::setTexture(std::shared_ptr<OpenGLTexture> texture) {
    texture_ = std::move(texture);
    // A frame without height has no ratio: the previous one stays.
    if (texture_ && texture_->getHeight() > 0 && texture_->getWidth() > 0) {
        const float ratio = static_cast<float>(texture_->getWidth()) / static_cast<float>(texture_->getHeight());
        if (!qFuzzyCompare(ratio, whRatio_)) {
            whRatio_ = ratio;
            emit whRatioChanged();
        }
    }
    update();
}

QSGNode* PreviewTextureItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    // Null on the first call; afterwards the node returned last time, which is reused.
    auto* transform = dynamic_cast<QSGTransformNode*>(oldNode);
    if (!transform) {
        delete oldNode;
        transform = new QSGTransformNode;
    }
    QMatrix4x4 matrix;
    if (mirrorHorizontally_) {
        // Flips about the middle: at width 200, x = 30 becomes -70, then 70, then 170.
        const float half = static_cast<float>(width() / 2.0);
        matrix.translate(half, 0);
        matrix.scale(-1, 1);
        matrix.translate(-half, 0);
    }
    if (!qFuzzyCompare(matrix, transform->matrix())) {
        transform->setMatrix(matrix);
        transform->markDirty(QSGNode::DirtyMatrix);
    }
    auto* node = static_cast<PreviewTextureNode*>(transform->firstChild());
    if (!node) {
        node = new PreviewTextureNode;
        // The transform deletes this child with itself.
        node->setFlag(QSGNode::OwnedByParent, true);
        transform->appendChildNode(node);
    }
    node->setTexture(texture_);
    QSGGeometry::updateTexturedRectGeometry(node->geometry(), boundingRect(), QRectF(0, 0, 1, 1));
    node->markDirty(QSGNode::DirtyGeometry);
    return transform;
}

}  // namespace VCam
