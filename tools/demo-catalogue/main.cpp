// demo-catalogue: the demonstration lens server on 127.0.0.1 as a process of
// its own, so that the real application can be pointed at it.
//
//   demo-catalogue <environment file>
//
// Once it listens it writes the deployment settings that name it (shell
// assignments of QUOR_LENS_SERVER, QUOR_ANALYTICS_SERVER, QUOR_LENS_SIGNING_KEY
// and QUOR_EXTRA_CA_FILE, the authority's certificate written beside the
// file), then serves until SIGTERM or SIGINT. It serves every demonstration lens; each lens's icon is drawn from its
// output on the picture QUOR_DEMO_TILE_PICTURE names (default opencv-doc's messi5.jpg when installed; none: no icons).
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "tools/lens-fetch/DemoCatalogue.h"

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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo-catalogue <environment file>\n");
        return 2;
    }
    const QString environmentFile = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString work = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/quor-demo-catalogue-" +
                         QString::number(QCoreApplication::applicationPid());
    QString tilePicture = qEnvironmentVariable("QUOR_DEMO_TILE_PICTURE");
    if (tilePicture.isEmpty() && QFileInfo::exists(DEFAULT_TILE_PICTURE))
        tilePicture = DEFAULT_TILE_PICTURE;
    LensFetch::DemoCatalogue catalogue(work, LensFetch::DemoCatalogue::Showcase{tilePicture});
    if (!catalogue.start()) {
        std::fprintf(stderr, "The demonstration catalogue could not listen on 127.0.0.1.\n");
        return 1;
    }
    const QString authorityFile = environmentFile + ".ca.pem";
    const QByteArray environment =
        assignment("QUOR_LENS_SERVER", catalogue.origin()) + assignment("QUOR_ANALYTICS_SERVER", catalogue.origin()) +
        assignment("QUOR_LENS_SIGNING_KEY", catalogue.signingKey()) + assignment("QUOR_EXTRA_CA_FILE", authorityFile);
    if (!writeFile(authorityFile, catalogue.authorityPem()) || !writeFile(environmentFile, environment)) {
        std::fprintf(stderr, "The deployment settings could not be written to %s.\n", argv[1]);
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
