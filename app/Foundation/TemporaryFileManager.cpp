/*
 * Creates temporary files and folders and records their paths, one per line, in a list file in the
 * configuration folder, so that a later run can remove what was left behind. cleanWorkingDirectory
 * reads that list, deletes the entries that pass isInTemporaryFolder and then drops the list. The
 * methods that read or write the list hold one mutex while they do.
 */
#include "app/Foundation/TemporaryFileManager.h"

#include <QDebug>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/Foundation/FileUtils.h"
#include "app/Foundation/TextStream.h"

namespace VCam {

namespace {
const char PATHS_FILE_NAME[] = "temporaryPaths.settings";

QStringList readLines(QFile& file) {
    TextStream stream(&file);
    QStringList lines;
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

// Only what this manager can have made: entries directly in the temporary folder.
bool isInTemporaryFolder(const QString& path) {
    const QFileInfo info(path);
    // "." and ".." are refused because their parent looks right while they name the temporary
    // folder itself or the one above it.
    if (!info.isAbsolute() || info.fileName().isEmpty() || info.fileName() == "." || info.fileName() == "..")
        return false;
    // Both sides are resolved, so a temporary folder reached through a symbolic link still
    // matches. /tmp/a passes, /tmp/a/b does not. A missing parent resolves to an empty string,
    // which must not count as a match.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    return !parent.isEmpty() && parent == QFileInfo(QDir::tempPath()).canonicalFilePath();
}
}  // namespace

TemporaryFileManager& TemporaryFileManager::getInstance() {
    static TemporaryFileManager instance;
    return instance;
}

QString TemporaryFileManager::pathsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/" + PATHS_FILE_NAME;
}

std::unique_ptr<QTemporaryFile> TemporaryFileManager::createTemporaryFile(const QString& fileNameTemplate) {
    std::lock_guard lock(mutex_);
    auto file = std::make_unique<QTemporaryFile>(fileNameTemplate);
    // Opening is what creates the file and settles its name; closing leaves it on disk. If it
    // fails, the name is empty and the blank line is skipped by readLines.
    if (file->open())
        file->close();
    appendLocked(file->fileName());
    return file;
}

std::unique_ptr<QTemporaryFile> TemporaryFileManager::createTemporaryFile() {
    std::lock_guard lock(mutex_);
    auto file = std::make_unique<QTemporaryFile>();
    if (file->open())
        file->close();
    appendLocked(file->fileName());
    return file;
}

std::unique_ptr<QTemporaryDir> TemporaryFileManager::createTemporaryDir() {
    std::lock_guard lock(mutex_);
    // QTemporaryDir creates its folder in the constructor, so the path is known at once.
    auto dir = std::make_unique<QTemporaryDir>();
    appendLocked(dir->path());
    return dir;
}

void TemporaryFileManager::cleanWorkingDirectory() {
    std::lock_guard lock(mutex_);
    QFile file;
    if (!openPathsFile(file, QIODevice::ReadOnly))
        return;
    const QStringList lines = readLines(file);
    file.close();
    for (const QString& path : lines) {
        // The list is plain text on disk, so each path is checked before anything is deleted.
        if (isInTemporaryFolder(path))
            FileUtils::removePath(path);
    }
    QFile::remove(pathsFilePath());
}

// Tells only that a list exists; it may name files as well as folders.
bool TemporaryFileManager::hasTemporaryDirs() const { return QFileInfo::exists(pathsFilePath()); }

std::vector<QDir> TemporaryFileManager::getTemporaryDirs() {
    std::lock_guard lock(mutex_);
    std::vector<QDir> dirs;
    QFile file;
    if (!openPathsFile(file, QIODevice::ReadOnly))
        return dirs;
    for (const QString& line : readLines(file))
        dirs.emplace_back(line);
    return dirs;
}

void TemporaryFileManager::appendToTemporaryPath(const QString& path) {
    std::lock_guard lock(mutex_);
    appendLocked(path);
}

// The caller must hold `mutex_`. If the list cannot be opened, the path goes unrecorded.
void TemporaryFileManager::appendLocked(const QString& path) {
    QFile file;
    if (!openPathsFile(file, QIODevice::WriteOnly | QIODevice::Append))
        return;
    TextStream stream(&file);
    stream << path << "\n";
}

bool TemporaryFileManager::openPathsFile(QFile& file, QIODevice::OpenMode mode) {
    FileUtils::createPrivateDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    file.setFileName(pathsFilePath());
    constexpr qint64 MAX_PATHS_FILE_BYTES = 16ll * 1024 * 1024;
    // openRegularFile reports a problem as text, so empty means it opened.
    const bool opened = (mode & QIODevice::WriteOnly)
                            ? FileUtils::openPrivateFile(file, mode | QIODevice::Text)
                            : FileUtils::openRegularFile(file, MAX_PATHS_FILE_BYTES).isEmpty();
    if (!opened) {
        qWarning() << "Failed to open temporary_paths file";
        return false;
    }
    return true;
}

}  // namespace VCam
