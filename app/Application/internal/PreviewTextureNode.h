#pragma once
// The preview's scene-graph node and its texture over a shared frame. Render
// thread (the scene graph's synchronisation and drawing) only.

#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <QSGOpaqueTextureMaterial>
#include <QSGTexture>
#include <memory>

namespace VCam {

class OpenGLTexture;

class DynamicTexture : public QSGTexture {
    Q_OBJECT
public:
    int textureId() const override;
    QSize textureSize() const override;
    bool hasAlphaChannel() const override { return false; }
    bool hasMipmaps() const override { return false; }
    // Waits on the GPU for the frame's copy, then binds it; an empty texture binds nothing.
    void bind() override;

    void setTexture(std::shared_ptr<OpenGLTexture> texture) { texture_ = std::move(texture); }
    bool isEmpty() const { return !texture_; }

private:
    std::shared_ptr<OpenGLTexture> texture_;
};

class PreviewTextureNode : public QSGGeometryNode {
public:
    PreviewTextureNode();
    void setTexture(std::shared_ptr<OpenGLTexture> texture);
    void preprocess() override {}

private:
    QSGGeometry geometry_;
    DynamicTexture texture_;
    QSGOpaqueTextureMaterial textureMaterial_;
    QSGFlatColorMaterial blackMaterial_;
    bool textureMaterialSet_ = false;
};

}  // namespace VCam
