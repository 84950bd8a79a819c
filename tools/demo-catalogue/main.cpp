// demo-catalogue: the demonstration lens server on 127.0.0.1 as a process of
// its own, so that the real application can be pointed at it.
//
//   demo-catalogue [--state <folder>] <environment file>
//   demo-catalogue --check-face-lens <id> [--frames N] [--png-dir DIR]
//   demo-catalogue --check-soft-skin [--frames N]
//   demo-catalogue --looks
//
// Once it listens it writes the deployment settings that name it (shell
// assignments of QUOR_LENS_SERVER, QUOR_ANALYTICS_SERVER, QUOR_LENS_SIGNING_KEY
// and QUOR_EXTRA_CA_FILE, the authority's certificate written beside the
// file), then serves until SIGTERM or SIGINT. With --state it keeps its identity in that folder
// (CatalogueState.h): started again, it listens at the same address with the same authority and
// signing key, so an application that used it before finds it again. It serves every demonstration lens; each lens's
// icon is drawn from its output on the picture QUOR_DEMO_TILE_PICTURE names (default opencv-doc's messi5.jpg when
// installed; none: no icons).
//
// --check-face-lens runs one face lens on the file camera's moving picture (QUOR_CAMERA_FILE,
// default messi5.jpg) and says in how many frames it covered the tracked face and nothing
// else, with a face under the box by OpenCV's frontal cascade (FaceLensCheck.h); exit status 0
// when it did in every checked frame.
// --check-soft-skin runs the soft-skin lens there and says in how many frames it kept the eyes,
// the lips, the colour and the outline of the face and smoothed the cheeks (SoftSkinCheck.h).
// --looks prints each lens's id and look, the colours by which a camera host tells its frames
// ("-" for a lens that paints none), one lens a line.
#include "Src/Common/Base/ProgramStartUp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "Src/Common/NumericLocale.h"
#include "platform/capture/FileCamera.h"
#include "tools/demo-catalogue/CatalogueState.h"
#include "tools/demo-catalogue/FaceLensCheck.h"
#include "tools/demo-catalogue/SoftSkinCheck.h"
#include "tools/lens-fetch/DemoCatalogue.h"
#include "tools/lens-fetch/DemoLenses.h"

namespace {

constexpr const char* DEFAULT_TILE_PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";

int quitPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(quitPipe[1], &byte, 1);
}

bool writeFile(const QString& path, const QByteArray& content) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

// Single-quoted for the shell; the values hold no quote of their own.
QByteArray assignment(const char* name, const QString& value) {
    return QByteArray(name) + "='" + value.toUtf8() + "'\n";
}

int checkFaceLens(const QStringList& args) {
    DemoCatalogue::FaceLensCheckOptions options;
    options.picturePath = qEnvironmentVariable(Platform::Capture::FILE_CAMERA_ENVIRONMENT).toStdString();
    if (options.picturePath.empty())
        options.picturePath = Platform::Capture::FILE_CAMERA_DEFAULT_PICTURE;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        bool ok = true;
        if (args[i] == "--check-face-lens")
            options.lensId = args[i + 1].toStdString();
        else if (args[i] == "--frames")
            options.frames = args[i + 1].toInt(&ok);
        else if (args[i] == "--png-dir")
            options.pngDir = args[i + 1].toStdString();
        else
            ok = false;
        if (!ok || options.frames <= 0 || args.size() % 2 == 0) {
            std::fprintf(stderr, "usage: demo-catalogue --check-face-lens <id> [--frames N] [--png-dir DIR]\n");
            return 2;
        }
    }
    try {
        const DemoCatalogue::FaceLensCheckResult result = DemoCatalogue::checkFaceLens(options);
        if (result.framesToFindFace < 0) {
            std::printf("The face tracker found no face on %s.\n", options.picturePath.c_str());
            return 1;
        }
        std::printf(
            "The lens \"%s\" on the file camera showing %s: the face was tracked from frame %d on; then "
            "the lens covered the tracked face in %d of %d frames (at least %.0f%% of the face box's pixels "
            "changed by more than %d levels from the camera's picture, and none beyond %.0f%% of the box's "
            "size around it); the face was not tracked in %d of them; the least of the box changed was %.0f%%, "
            "the most pixels changed away from the face %ld; OpenCV's frontal cascade found a face under the "
            "tracked box in %d of them.\n",
            result.lensName.c_str(), options.picturePath.c_str(), result.framesToFindFace, result.framesCovered,
            result.framesChecked, 100 * DemoCatalogue::COVERED_SHARE, DemoCatalogue::CHANGED_LEVEL,
            100 * DemoCatalogue::AWAY_MARGIN, result.framesWithoutFace, 100 * result.smallestCoveredShare,
            result.mostChangedAway, result.framesOnAFace);
        if (result.framesOnAFace < result.framesChecked - result.framesWithoutFace)
            std::printf("The tracked box was not on a face in %d frames: the lens sat on something else.\n",
                        result.framesChecked - result.framesWithoutFace - result.framesOnAFace);
        return result.framesCovered == result.framesChecked ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "The face lens could not be checked: %s\n", error.what());
        return 1;
    }
}

int checkSoftSkin(const QStringList& args) {
    std::string picturePath = qEnvironmentVariable(Platform::Capture::FILE_CAMERA_ENVIRONMENT).toStdString();
    if (picturePath.empty())
        picturePath = Platform::Capture::FILE_CAMERA_DEFAULT_PICTURE;
    int frames = 30;
    bool ok = args.size() == 2 || (args.size() == 4 && args[2] == "--frames");
    if (ok && args.size() == 4)
        frames = args[3].toInt(&ok);
    if (!ok || frames <= 0) {
        std::fprintf(stderr, "usage: demo-catalogue --check-soft-skin [--frames N]\n");
        return 2;
    }
    try {
        const DemoCatalogue::SoftSkinCheckResult result = DemoCatalogue::checkSoftSkin(picturePath, frames);
        if (result.framesToFindFace < 0) {
            std::printf("The face tracker found no face on %s.\n", picturePath.c_str());
            return 1;
        }
        namespace Bounds = LensFetch::SoftSkinBounds;
        const LensFetch::SoftSkinMeasures& worst = result.worst;
        std::printf(
            "The lens \"Soft skin\" on the file camera showing %s: the face was tracked from frame %d on; "
            "then the lens kept the face in %d of %d frames (the eyes and lips within %.0f levels of the "
            "camera's picture, at most %.1f; the nose's tip and nostrils within %.0f, at most %.1f; each cheek smoother, under %.1f of its detail, at most %.2f, its colour within %.0f levels, at most %.1f; "
            "the face's colour within %.0f levels, at most %.1f; no step at its outline, under %.0f "
            "levels, at most %.1f); the face was not tracked in %d of them.\n",
            picturePath.c_str(), result.framesToFindFace, result.framesKept, result.framesChecked,
            Bounds::FEATURE_DIFFERENCE, worst.featureDifference, Bounds::NOSE_DIFFERENCE, worst.noseDifference,
            Bounds::CHEEK_VARIANCE_RATIO, worst.cheekVarianceRatio, Bounds::CHEEK_MEAN_SHIFT, worst.cheekMeanShift,
            Bounds::FACE_MEAN_SHIFT, worst.faceMeanShift, Bounds::OUTLINE_DIFFERENCE, worst.outlineDifference,
            result.framesWithoutFace);
        return result.framesKept == result.framesChecked ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "The soft-skin lens could not be checked: %s\n", error.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    QCoreApplication app(argc, argv);
    BV::NumericLocale::resetToC();
    if (argc > 1 && QByteArray(argv[1]) == "--check-soft-skin")
        return checkSoftSkin(QCoreApplication::arguments());
    if (argc > 1 && QByteArray(argv[1]) == "--check-face-lens")
        return checkFaceLens(QCoreApplication::arguments());
    if (argc == 2 && QByteArray(argv[1]) == "--looks") {
        for (const LensFetch::DemoLens& lens : LensFetch::demoLenses())
            std::printf("%s %s\n", lens.id.c_str(), lens.look.empty() ? "-" : lens.look.c_str());
        return 0;
    }
    const QByteArray first = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (first == "--help" || first == "-h") {
        std::printf(
            "usage: demo-catalogue [--state <folder>] <environment file>\n"
            "       demo-catalogue --check-face-lens <id> [--frames N] [--png-dir DIR]\n"
            "       demo-catalogue --check-soft-skin [--frames N]\n"
            "       demo-catalogue --looks\n"
            "Serves the demonstration lens catalogue on 127.0.0.1 and writes the settings that\n"
            "point the application at it to the environment file. With --state, the folder keeps\n"
            "its address, its certificate authority and its signing key for its next start.\n");
        return 0;
    }
    QString stateFolder;
    int fileArgument = 1;
    if (first == "--state" && argc == 4) {
        stateFolder = QString::fromLocal8Bit(argv[2]);
        fileArgument = 3;
    }
    // An option it does not know is no file name.
    if (argc != fileArgument + 1 || QByteArray(argv[fileArgument]).startsWith('-') || first.isEmpty()) {
        std::fprintf(stderr, "usage: demo-catalogue [--state <folder>] <environment file> (--help for more)\n");
        return 2;
    }
    const QString environmentFile = QFileInfo(QString::fromLocal8Bit(argv[fileArgument])).absoluteFilePath();
    DemoCatalogue::KeptState kept;
    if (!stateFolder.isEmpty()) {
        kept = DemoCatalogue::readState(stateFolder);
        if (!kept.problem.isEmpty())
            std::fprintf(stderr,
                         "The catalogue's kept identity cannot be used (%s): it takes a new one, which an "
                         "application started with the old one does not trust.\n",
                         qPrintable(kept.problem));
    }
    const QString work = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/quor-demo-catalogue-" +
                         QString::number(QCoreApplication::applicationPid());
    QString tilePicture = qEnvironmentVariable("QUOR_DEMO_TILE_PICTURE");
    if (tilePicture.isEmpty() && QFileInfo::exists(DEFAULT_TILE_PICTURE))
        tilePicture = DEFAULT_TILE_PICTURE;
    LensFetch::DemoCatalogue catalogue(work, LensFetch::DemoCatalogue::Showcase{tilePicture}, kept.identity);
    bool listening = catalogue.start(kept.identity ? kept.port : 0);
    if (!listening && kept.identity && kept.port != 0) {
        std::fprintf(stderr,
                     "Port %u of 127.0.0.1 is taken: the catalogue listens on another, where an application "
                     "started with the old address does not look.\n",
                     unsigned(kept.port));
        listening = catalogue.start(0);
    }
    if (!listening) {
        std::fprintf(stderr, "The demonstration catalogue could not listen on 127.0.0.1.\n");
        return 1;
    }
    if (!stateFolder.isEmpty()) {
        QString problem;
        if (!DemoCatalogue::writeState(stateFolder, catalogue.identity(), catalogue.port(), problem))
            std::fprintf(stderr, "The catalogue's identity is not kept for its next start: %s.\n", qPrintable(problem));
    }
    const QString authorityFile = environmentFile + ".ca.pem";
    const QByteArray environment =
        assignment("QUOR_LENS_SERVER", catalogue.origin()) + assignment("QUOR_ANALYTICS_SERVER", catalogue.origin()) +
        assignment("QUOR_LENS_SIGNING_KEY", catalogue.signingKey()) + assignment("QUOR_EXTRA_CA_FILE", authorityFile);
    if (!writeFile(authorityFile, catalogue.authorityPem()) || !writeFile(environmentFile, environment)) {
        std::fprintf(stderr, "The deployment settings could not be written to %s.\n", argv[fileArgument]);
        return 1;
    }
    std::printf("Demonstration catalogue at %s with lenses %s\n", qPrintable(catalogue.origin()),
                qPrintable(catalogue.lensIds().join(", ")));
    std::fflush(stdout);

    if (::pipe(quitPipe) != 0)
        return 1;
    std::signal(SIGTERM, onQuitSignal);
    std::signal(SIGINT, onQuitSignal);
    QSocketNotifier quitNotifier(quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    const int code = app.exec();
    QDir(work).removeRecursively();
    QFile::remove(authorityFile);
    QFile::remove(environmentFile);
    return code;
}
