// Writes the interface's resources into one folder: every named picture with
// its denser variants (icons of the icon theme, pictures of our own), the
// animations, the banner clip, and the resource list ("ui_resources.qrc",
// prefix "/resources") that puts them into the application. A picture whose
// source does not resolve fails the run.
//   ui-resources-writer <output folder> <icon theme's scalable folder> <art folder>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QTextStream>
#include <cstdio>

#include "Src/Common/NumericLocale.h"
#include "tools/ui-resources/ClipWriter.h"
#include "tools/ui-resources/Drawing.h"
#include "tools/ui-resources/ImageList.h"

namespace {

// One turn of the dot lasts 12 / 10 = 1.2 seconds in the animations and 60 / 30 = 2 seconds in the
// banner.
constexpr int ANIMATION_WIDTH = 320, ANIMATION_HEIGHT = 200, ANIMATION_FRAMES = 12, ANIMATION_FPS = 10;
constexpr int BANNER_WIDTH = 320, BANNER_HEIGHT = 180, BANNER_FRAMES = 60, BANNER_FPS = 30;

QString variantName(const QString& base, int scale, const QString& suffix) {
    return scale == 1 ? base + suffix : QStringLiteral("%1@%2x%3").arg(base).arg(scale).arg(suffix);
}

// Holds the whole clip in memory, since the writers take a complete list of frames; the count is
// passed on so the dot makes exactly one turn.
std::vector<QImage> animation(const QString& name, int width, int height, int count) {
    std::vector<QImage> frames;
    for (int index = 0; index < count; ++index)
        frames.push_back(UiResources::drawAnimationFrame(name, width, height, index, count));
    return frames;
}

// The names are relative to the list's own folder, so it has to lie beside the files. They are
// written without XML escaping, which suits the fixed names used here.
bool writeQrc(const QString& path, const QStringList& files) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&file);
    out << "<RCC>\n    <qresource prefix=\"/resources\">\n";
    for (const QString& name : files)
        out << "        <file>" << name << "</file>\n";
    out << "    </qresource>\n</RCC>\n";
    // The stream buffers its text, so it is flushed before the commit. QSaveFile puts the new file
    // in place only on commit; after a failure an earlier list stays as it was.
    out.flush();
    return file.commit();
}

}  // namespace

// Returns 2 for wrong arguments, 1 at the first failure and 0 on success. Files written before a
// failure stay in the folder, but the resource list comes last and so is written only once every
// file it names has been.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <output folder> <icon theme's scalable folder> <art folder>\n", argv[0]);
        return 2;
    }
    // Qt picks its platform plugin while the application object is built, so this must come first.
    // The offscreen plugin lets the program run without a display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Stands after the application object because on Unix Qt's constructor takes the C library's
    // locale from the environment, decimal comma included.
    BV::NumericLocale::resetToC();
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "can't make %s\n", argv[1]);
        return 1;
    }
    const UiResources::Sources sources{QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])};
    QStringList files;
    for (const auto& spec : UiResources::IMAGES) {
        const QString base = QString::fromUtf8(spec.name.data(), static_cast<int>(spec.name.size()));
        // Each variant is rendered from the SVG at its own size, not enlarged from the plain one.
        // A densest of 1, as for the watermark, gives the plain file alone.
        for (int scale = 1; scale <= spec.densest; ++scale) {
            const QString name = variantName(base, scale, QStringLiteral(".png"));
            QString error;
            const QImage image = UiResources::drawImage(spec, scale, sources, error);
            if (image.isNull()) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
            if (!image.save(out.filePath(name), "PNG")) {
                std::fprintf(stderr, "can't write %s\n", qPrintable(name));
                return 1;
            }
            files << name;
        }
    }
    for (const auto& animationName : UiResources::ANIMATIONS) {
        const QString base = QString::fromUtf8(animationName.data(), static_cast<int>(animationName.size()));
        for (int scale = 1; scale <= 2; ++scale) {
            const QString name = variantName(base, scale, QStringLiteral(".gif"));
            // The frames are drawn at the variant's full size, 640 x 400 for @2x. No message is
            // printed here because the writer has already logged the reason.
            if (!UiResources::writeGif(
                    out.filePath(name),
                    animation(base, ANIMATION_WIDTH * scale, ANIMATION_HEIGHT * scale, ANIMATION_FRAMES),
                    ANIMATION_FPS))
                return 1;
            files << name;
        }
    }
    const QString banner = QStringLiteral("banner_video.avi");
    // The banner exists in one size only, so its name has no variant mark.
    if (!UiResources::writeAvi(out.filePath(banner),
                               animation(QStringLiteral("banner_video"), BANNER_WIDTH, BANNER_HEIGHT, BANNER_FRAMES),
                               BANNER_FPS))
        return 1;
    files << banner;
    if (!writeQrc(out.filePath(QStringLiteral("ui_resources.qrc")), files)) {
        std::fprintf(stderr, "can't write the resource list\n");
        return 1;
    }
    return 0;
}
