#pragma once
// Two small objects the interface reads from its context: the main window's
// resize notifier and the time formatting of the recorder.

#include <QObject>
#include <QString>

namespace VCam {

class ResizeHelper : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void resized();
};

class DisplayHelper : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Milliseconds after midnight in Qt's time format; empty outside one day.
    Q_INVOKABLE QString timeToString(int msecs, const QString& format) const;
};

}  // namespace VCam
