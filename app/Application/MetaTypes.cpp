/*
 * Gives Qt run-time names for the types that cross its dynamic borders, in two independent steps.
 * registerMetaTypes() serves the C++ side: a queued connection looks up each argument type by the
 * name written in the signal's signature, so the strings must match that spelling.
 * registerQmlTypes() serves the QML engine, where a type is found by module, version and name. A
 * type missing from either step still compiles and shows up only at run time, as a dropped queued
 * call or a failed QML import.
 */
#include "app/Application/MetaTypes.h"

#include <QDebug>
#include <QQmlEngine>
#include <string>
#include <vector>

#include "app/Actions/ActionPayloads.h"
#include "app/Actions/ActionType.h"
#include "app/Startup/Logger.h"
#include "app/Application/internal/BusyIndicator.h"
#include "app/Application/internal/NonBlockingPressCatcher.h"
#include "app/Application/PreviewTextureItem.h"
#include "app/Application/internal/Style.h"
#include "app/Actions/OpenGLTexture.h"
#include "app/Actions/StreamState.h"
#include "app/Camera/VideoRecorder.h"
#include "app/Camera/VideoStreamQuality.h"
#include "app/Lenses/ImageSequenceInfo.h"
#include "app/Lenses/LensInfo.h"
#include "app/Lenses/LensInfoStorage.h"
#include "app/LensModels/CategoriesModel.h"
#include "app/LensModels/LensListModels.h"
#include "app/LensModels/RecentsLensModel.h"
#include "app/Stores/CoreStore.h"

// Must stand at global scope and ahead of the first use of the type with the meta-type templates
// below.
Q_DECLARE_METATYPE(std::string)

namespace VCam::MetaTypes {

void registerMetaTypes() {
    qRegisterMetaType<std::string>("std::string");
    // An alias: signals that spell the parameter as LensId carry a plain QString.
    qRegisterMetaType<QString>("LensId");
    qRegisterMetaType<LensInfo>("LensInfo");
    qRegisterMetaType<ImageSequenceInfo>("ImageSequenceInfo");
    qRegisterMetaType<GestureEvent>("GestureEvent");
    // Lets a QVariant holding this event print its content through qDebug() instead of only its
    // type name.
    QMetaType::registerDebugStreamOperator<GestureEvent>();
    qRegisterMetaType<ExternalEvent>("ExternalEvent");
    QMetaType::registerDebugStreamOperator<ExternalEvent>();
    // For the model pointers only the address travels in a queued call; the model must outlive its
    // delivery.
    qRegisterMetaType<BaseLensModel*>("BaseLensModel*");
    qRegisterMetaType<CategoriesModel*>("CategoriesModel*");
    qRegisterMetaType<LimitCountProxyModel*>("LimitCountProxyModel*");
    qRegisterMetaType<VisualCacheLensModel*>("VisualCacheLensModel*");
    qRegisterMetaType<FavoritesLensModel*>("FavoritesLensModel*");
    qRegisterMetaType<RecentsLensProxyModel*>("RecentsLensProxyModel*");
    qRegisterMetaType<Qt::ApplicationState>("Qt::ApplicationState");
    qRegisterMetaType<LensRole>("LensRole");
    qRegisterMetaType<ShortcutRole>("ShortcutRole");
    qRegisterMetaType<LensReportType>("LensReportType");
    qRegisterMetaType<RecordingSaveMode>("RecordingSaveMode");
    qRegisterMetaType<ActionContext::LensActionContext>("ActionContext::LensActionContext");
    // Two different enumerations share their last name, so both are registered with their scope.
    qRegisterMetaType<Recorder::RecorderState>("Recorder::RecorderState");
    qRegisterMetaType<VideoRecorder::RecorderState>("VideoRecorder::RecorderState");
    qRegisterMetaType<std::shared_ptr<BV::Image>>("std::shared_ptr<BV::Image>");
    qRegisterMetaType<std::shared_ptr<std::vector<char>>>("std::shared_ptr<std::vector<char>>");
    qRegisterMetaType<StreamState>("StreamState");
    qRegisterMetaType<std::shared_ptr<OpenGLTexture>>("std::shared_ptr<OpenGLTexture>");
    qRegisterMetaType<MessageType>("MessageType");
    qRegisterMetaType<VideoStreamQuality>("VideoStreamQuality");
}

void registerQmlTypes() {
    // The message QML reports when a document tries to create one of the uncreatable types, which
    // are there for their enumerations, properties and attached use.
    const QString noReason;
    qmlRegisterUncreatableMetaObject(VCam::staticMetaObject, "Optrell", 1, 0, "VCam", noReason);
    qmlRegisterUncreatableMetaObject(VCam::ActionContext::staticMetaObject, "Optrell", 1, 0, "LensActionContext",
                                     noReason);
    qmlRegisterUncreatableMetaObject(VCam::Recorder::staticMetaObject, "Optrell", 1, 0, "RecorderState", noReason);
    // The same meta-object as the "VCam" entry, so QML reaches the same enumerators under either
    // name.
    qmlRegisterUncreatableMetaObject(VCam::staticMetaObject, "Optrell", 1, 0, "MessageType", noReason);
    qmlRegisterUncreatableType<LensInfoStorage>("Optrell", 1, 0, "Lens", noReason);
    qmlRegisterUncreatableType<FavoritesLensModel>("Optrell", 1, 0, "FavoritesLensModel", noReason);
    qmlRegisterUncreatableType<RecentsLensProxyModel>("Optrell", 1, 0, "RecentsLensProxyModel", noReason);
    // The engine calls qmlInstance() on first use and owns the object it returns.
    qmlRegisterSingletonType<Style>("Style", 1, 0, "Style", &Style::qmlInstance);
    qmlRegisterType<PreviewTextureItem>("PreviewTextureItem", 1, 0, "PreviewTextureItem");
    qmlRegisterType<BusyIndicator>("BusyIndicator", 1, 0, "BusyIndicator");
    qmlRegisterType<QQuickNonBlockingPressCatcher>("NonBlockingPressCatcher", 1, 0, "NonBlockingPressCatcher");
    qmlRegisterUncreatableType<LensInfo>("Optrell", 1, 0, "LensInfo", noReason);
}

}  // namespace VCam::MetaTypes
