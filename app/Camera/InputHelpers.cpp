/*
 * Helpers for what a lens takes from outside: external triggers, gestures and a picked picture.
 * The trigger search narrows from a lens folder or archive to its scripts, then to their text and
 * lines, and gathers the names found. GestureHandler passes taps and touches to the lens's touch
 * manager. ImageFaceTracker finds one face in a still picture and returns its rectangle in pixels.
 */
#include "app/Camera/internal/InputHelpers.h"

#include <optional>

#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceDetector/QualityProvider.h"
#include "app/Camera/internal/RenderUtils.h"

#include <QDebug>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

#include "Src/Effects/ComplexEffect.h"
#include "Src/Effects/TouchRouting.h"
#include "lns/LZDecompressor.h"
#include "lns/ZFileSystem.h"

namespace VCam {

namespace {
const QStringList SUPPORTED_TRIGGERS{QStringLiteral("trigger1")};
const QString EXTERNAL_EVENT_MARK = QStringLiteral("ExternalEvent");
}  // namespace

// A name is reported once for a line, however often it stands there. The callers append the
// results of lines and scripts without removing duplicates, so a name can occur several times in
// the final list.
QStringList getSupportedExternalTriggersInLine(const QString& line) {
    QStringList found;
    for (const QString& name : SUPPORTED_TRIGGERS)
        if (line.contains(name, Qt::CaseSensitive))
            found << name;
    return found;
}

QStringList getSupportedExternalTriggersInText(const QString& text) {
    QStringList found;
    bool marked = false;
    // QTextStream takes a pointer to a string it may modify, hence the copy of the const argument.
    QString copy = text;
    QTextStream stream(&copy, QIODevice::ReadOnly);
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        if (!marked && line.contains(EXTERNAL_EVENT_MARK, Qt::CaseSensitive))
            marked = true;
        found << getSupportedExternalTriggersInLine(line);
    }
    // The mark is judged for each text by itself; one script's mark does not admit the triggers of
    // another.
    return marked ? found : QStringList();
}

QStringList getSupportedExternalTriggersInFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return getSupportedExternalTriggersInText(QString::fromUtf8(file.readAll()));
}

namespace ExternalEventDetector {

QStringList getSupportedExternalTriggers(const QString& lensPath) {
    QStringList found;
    const QFileInfo info(lensPath);
    if (info.isDir()) {
        QDirIterator it(lensPath, {QStringLiteral("*.js")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << getSupportedExternalTriggersInFile(it.next());
        return found;
    }
    if (!info.isFile())
        return {};
    // A lens archive: its scripts are entries, read through the archive file system.
    const std::string root = BV::ZFileSystem::adoptPath(lensPath.toStdString());
    auto* fileSystem = BV::ZFileSystem::getFileSystem();
    std::shared_ptr<BV::ResourceAccessor> archive;
    try {
        archive = fileSystem->openArchive(root);
    } catch (const std::exception&) {
        // An archive that cannot be opened counts as a lens without triggers, as does a path that
        // is neither folder nor file.
        return {};
    }
    if (!archive || !archive->reader())
        return {};
    for (const auto& entry : archive->reader()->getEntries()) {
        if (!QString::fromStdString(entry.name).endsWith(QStringLiteral(".js")))
            continue;
        // Root and entry name are joined without a separator, so the adopted root must already end
        // the way the file system expects.
        FILE* file = fileSystem->getFile(root + entry.name);
        if (!file)
            continue;
        // The whole entry is collected before decoding: a UTF-8 character split between two chunks
        // would otherwise be broken.
        QByteArray bytes;
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            bytes.append(chunk, static_cast<int>(n));
        std::fclose(file);
        found << getSupportedExternalTriggersInText(QString::fromUtf8(bytes));
    }
    return found;
}

}  // namespace ExternalEventDetector

bool GestureHandler::process(const GestureEvent& event) {
    // The locked pointer keeps the lens alive until the event is handled. The range check relies
    // on Tap being the first and TouchEnd the last of the accepted types.
    auto lens = effect_.lock();
    if (!lens || !lens->getTouchManager() || event.type < Tap || event.type > TouchEnd)
        return false;
    auto& touch = *lens->getTouchManager();
    const float x = static_cast<float>(event.location.x());
    const float y = static_cast<float>(event.location.y());
    if (event.type == Tap) {
        touch.processGestureEvent(BV::TapGestureEvent(0, BV::GestureState::Discrete, x, y, {{x, y}}), false);
        // True only for a tap that the lens does not block. Touches return false even when they
        // were delivered, as do events that could not be.
        return !touch.isTouchBlocking();
    }
    const BV::TouchState state = event.type == TouchBegin    ? BV::TouchState::Began
                                 : event.type == TouchChange ? BV::TouchState::Moved
                                                             : BV::TouchState::Ended;
    // Touches are sent under the one id 0, so begin, change and end belong to a single finger.
    touch.processTouchEvent(BV::TouchEvent{{0u, BV::Touch{state, x, y}}}, false);
    return false;
}

ImageFaceTracker::ImageFaceTracker() : AdvancedTrackerWrapper(BV::Tracking::Face::TrackingModes::PRECISE, nullptr) {
    using Requirement = BV::Tracking::Face::Parameters::Requirement;
    restartTracking();
    setNumberOfFacesToTrack(1);
    addTrackingRequirement(Requirement::CANDIDE);
    addTrackingRequirement(Requirement::LANDMARKS);
    addTrackingRequirement(Requirement::EYE_LANDMARKS);
}

ImageFaceTracker::~ImageFaceTracker() = default;

QRect ImageFaceTracker::getFaceRect(const QImage& image) {
    if (image.isNull())
        return QRect(0, 0, 0, 0);
    const auto picture = RenderUtils::qimageToBvImage(image);
    BV::FaceTrackingData data;
    try {
        restartTracking();  // every picture is searched from scratch
        data = trackImage(*picture);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Face tracking on the picked picture failed:" << error.what();
        return QRect(0, 0, 0, 0);
    }
    if (data.faceLandmarks.empty())
        return QRect(0, 0, 0, 0);
    // Fractions of the picture with the origin at the top left; truncated to whole pixels.
    const BV::Rect<float> face = data.faceLandmarks.front().getBoundingBox();
    const double width = image.width();
    const double height = image.height();
    // In a 640x480 picture a box at (0.25, 0.5) sized 0.5 by 0.25 becomes x 160, y 240, width 320,
    // height 120.
    const QRect found(static_cast<int>(face.x * width), static_cast<int>(face.y * height),
                      static_cast<int>(face.width * width), static_cast<int>(face.height * height));
    // Landmarks may reach past the picture's edge; the lens gets the part inside it.
    const QRect inside = found.intersected(image.rect());
    // A box from x -20 with width 200 keeps its 180 columns from x 0. One wholly outside, or
    // truncated to no width or height, gives the same zero rectangle as finding no face.
    return inside.isEmpty() ? QRect(0, 0, 0, 0) : inside;
}

}  // namespace VCam
