/*
 * Draws one textured rectangle, or a black one while there is no texture. The geometry and both
 * materials are members passed by address without ownership flags, so the node never hands them
 * over for deletion.
 */
#include "app/Application/internal/PreviewTextureNode.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include "app/Actions/OpenGLTexture.h"

namespace VCam {

// -1 stands for no texture.
int DynamicTexture::textureId() const { return texture_ ? static_cast<int>(texture_->getTextureId()) : -1; }

QSize DynamicTexture::textureSize() const {
    return texture_ ? QSize(texture_->getWidth(), texture_->getHeight()) : QSize();
}

void DynamicTexture::bind() {
    if (!texture_)
        return;
    QOpenGLContext::currentContext()->functions()->glBindTexture(GL_TEXTURE_2D, texture_->getTextureId());
}

PreviewTextureNode::PreviewTextureNode() : geometry_(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4) {
    geometry_.setDrawingMode(QSGGeometry::DrawTriangleStrip);
    setGeometry(&geometry_);
    textureMaterial_.setTexture(&texture_);
    blackMaterial_.setColor(Qt::black);
    setMaterial(&blackMaterial_);
}

void PreviewTextureNode::setTexture(std::shared_ptr<OpenGLTexture> texture) {
    const bool empty = !texture;
    texture_.setTexture(std::move(texture));
    // The material is swapped only when a texture appears or disappears; a new frame in between
    // just replaces the texture held by DynamicTexture.
    if (!empty && !textureMaterialSet_) {
        setMaterial(&textureMaterial_);
        textureMaterialSet_ = true;
        markDirty(QSGNode::DirtyMaterial);
    } else if (empty && textureMaterialSet_) {
        setMaterial(&blackMaterial_);
        textureMaterialSet_ = false;
        markDirty(QSGNode::DirtyMaterial);
    }
}

}  // namespace VCam
