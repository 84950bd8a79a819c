#pragma once
// The records that travel inside an action's QVariant. Plain copyable values.

#include <QKeySequence>
#include <QMetaType>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <string>

#include "app/Actions/ActionType.h"
#include "app/Lenses/LensId.h"

namespace VCam {

struct LensActivationEvent {
    LensId lensId;
    int context = ActionContext::None;  // a LensActionContext value, passed on unchecked
    QString categoryId;                 // empty unless picked inside a category
};

struct LensFavorite {
    LensId lensId;
    bool value = false;  // true adds to the favourites
    ActionContext::LensActionContext context = ActionContext::None;
};

struct PopupMessage {
    QString text;
    MessageType type = MessageType::Warning;
};

struct CoreProcessingLens {
    LensId lensId;
    QString path;  // the lens archive the camera pipeline applies
};

struct QuorcodeSavePath {
    LensId lensId;
    QUrl quorcodePath;
    ActionContext::LensActionContext context = ActionContext::None;
};

struct CopyLensLink {
    LensId lensId;
    ActionContext::LensActionContext context = ActionContext::None;
};

struct LensReport {
    LensId lensId;
    LensReportType type = LensReportType::CopyrightInfringement;
    QString description;
    ActionContext::LensActionContext context = ActionContext::None;
};

struct GlobalShortcut {
    ShortcutRole role = ShortcutRole::CrashShortcut;
    QKeySequence value;
};

struct LensShortcut {
    LensId lensId;
    QKeySequence value;
};

struct GestureEvent {
    GestureType type = None;
    QPointF location;
};

struct ExternalEvent {
    std::string type;
    std::string data;
};

struct SessionStatusChangedData {
    bool started = false;
    std::string sessionName;
};

}  // namespace VCam

Q_DECLARE_METATYPE(VCam::LensActivationEvent)
Q_DECLARE_METATYPE(VCam::LensFavorite)
Q_DECLARE_METATYPE(VCam::PopupMessage)
Q_DECLARE_METATYPE(VCam::CoreProcessingLens)
Q_DECLARE_METATYPE(VCam::QuorcodeSavePath)
Q_DECLARE_METATYPE(VCam::CopyLensLink)
Q_DECLARE_METATYPE(VCam::LensReport)
Q_DECLARE_METATYPE(VCam::GlobalShortcut)
Q_DECLARE_METATYPE(VCam::LensShortcut)
Q_DECLARE_METATYPE(VCam::GestureEvent)
Q_DECLARE_METATYPE(VCam::ExternalEvent)
Q_DECLARE_METATYPE(VCam::SessionStatusChangedData)
