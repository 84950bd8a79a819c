#pragma once
// Temporary files and folders in which photos and videos are prepared. Each
// path is written into a list file so that what a crash leaves behind can be
// removed at the next start. Safe to call from any thread.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <memory>
#include <mutex>
#include <vector>

namespace VCam {

class TemporaryFileManager {
public:
    static TemporaryFileManager& getInstance();

    // The file is made from the template as QTemporaryFile takes it (a relative one in the
    // working folder): callers name the temporary folder themselves.
    std::unique_ptr<QTemporaryFile> createTemporaryFile(const QString& fileNameTemplate);
    std::unique_ptr<QTemporaryFile> createTemporaryFile();
    std::unique_ptr<QTemporaryDir> createTemporaryDir();

    // Removes the listed paths that lie in the temporary folder, then the list.
    void cleanWorkingDirectory();
    bool hasTemporaryDirs() const;
    std::vector<QDir> getTemporaryDirs();
    void appendToTemporaryPath(const QString& path);
    bool openPathsFile(QFile& file, QIODevice::OpenMode mode);

private:
    TemporaryFileManager() = default;
    static QString pathsFilePath();
    void appendLocked(const QString& path);

    std::mutex mutex_;
};

}  // namespace VCam
