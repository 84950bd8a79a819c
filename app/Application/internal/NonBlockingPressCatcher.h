#pragma once
// An item that reports presses on it and lets them through to the items below.

#include <QQuickItem>

namespace VCam {

class QQuickNonBlockingPressCatcher : public QQuickItem {
    Q_OBJECT
public:
    explicit QQuickNonBlockingPressCatcher(QQuickItem* parent = nullptr);

signals:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace VCam
