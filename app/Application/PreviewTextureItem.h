#pragma once
// The live preview: draws the processed frame straight from the shared GL
// texture (no pixel copy on the CPU), opaque, black until the first frame,
// mirrored about its vertical centre line on request.

#include <QQuickItem>
#include <memory>

namespace VCam {

class OpenGLTexture;

class PreviewTextureItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(float whRatio READ whRatio NOTIFY whRatioChanged)
    Q_PROPERTY(
        bool mirrorHorizontally READ mirrorHorizontally WRITE setMirrorHorizontally NOTIFY mirrorHorizontallyChanged)
    Q_PROPERTY(QString defaultObjectName READ defaultObjectName CONSTANT)
    Q_PROPERTY(QString defaultFullscreenObjectName READ defaultFullscreenObjectName CONSTANT)
public:
    explicit PreviewTextureItem(QQuickItem* parent = nullptr);
    ~PreviewTextureItem() override;

    static QString defaultObjectName() { return QStringLiteral("PreviewTextureItem"); }
    static QString defaultFullscreenObjectName() { return QStringLiteral("FullscreenPreviewTextureItem"); }

    float whRatio() const { return whRatio_; }
    bool mirrorHorizontally() const { return mirrorHorizontally_; }
    void setMirrorHorizontally(bool mirror);
    // GUI thread, every processed frame.
    void setTexture(std::shared_ptr<VCam::OpenGLTexture> texture);

signals:
    void whRatioChanged();
    void mirrorHorizontallyChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    std::shared_ptr<OpenGLTexture> texture_;
    bool mirrorHorizontally_ = false;
    float whRatio_ = 16.0F / 9.0F;
};

}  // namespace VCam
