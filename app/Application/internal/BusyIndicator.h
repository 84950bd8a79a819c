#pragma once
// The interface's painted busy spinner: two concentric arcs turning in
// opposite directions, growing to their full span and thickness within a few
// steps of every (re)start. Animates only while visible.

#include <QColor>
#include <QQuickPaintedItem>

namespace VCam {

class BusyIndicator : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit BusyIndicator(QQuickItem* parent = nullptr);
    ~BusyIndicator() override;

    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void start();
    void stop();
    void restart();
    // Runs the animation while the item is visible.
    void onVisibleChanged();

    void paint(QPainter* painter) override;

    // Sizes derived from the item's width.
    int arcThickness() const;
    double arcGrowPerUpdate() const;
    int arcsMargin() const;

signals:
    void colorChanged();

protected:
    void timerEvent(QTimerEvent* event) override;
    // The animation's state (the pen width and the arcs' span in degrees), for a
    // derived item that watches it.
    double thickness() const { return thickness_; }
    float span() const { return span_; }
    bool isAnimating() const { return timerId_ != -1; }

private:
    void resetAnimation();

    double thickness_ = 0;
    float span_ = 0;
    float angleInner_ = 0;
    float angleOuter_ = 0;
    int timerId_ = -1;
    QColor color_ = QColor(QStringLiteral("#0DADFF"));
};

}  // namespace VCam
