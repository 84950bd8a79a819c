#pragma once
// File and folder operations on paths; failures show only in the results.

#include <QFile>
#include <QString>

namespace VCam::FileUtils {

// True when there is no such file.
bool removeFile(const QString& path);
// With everything inside; true when there is no such folder.
bool removeDir(const QString& path);
// A folder with its contents or a file; always true.
bool removePath(const QString& path);
// Equal canonical paths (two missing paths count as the same).
bool isSamePaths(const QString& a, const QString& b);
bool createDir(const QString& path);
// The application's own folders and files (configuration, data, cache, log,
// autostart entry) are for its user only, whatever the umask: folders 0700,
// files 0600. Makes the folder and its missing parents 0700; the folder
// itself is made 0700 when it is there already.
bool createPrivateDir(const QString& path);
// Opens the file named by `file` with `mode` (writing), creating it 0600; a
// file that is there already is made 0600 before anything is written to it.
bool openPrivateFile(QFile& file, QIODevice::OpenMode mode);
QString extractDir(const QString& path);
// The copy is made beside the target and renamed over it, so a failure leaves
// the target as it was; a folder standing at the target is never removed.
bool copyFile(const QString& source, const QString& target);
bool moveFile(const QString& source, const QString& target);
// base.ext, else "base 2.ext", "base 3.ext", ... whichever is free first.
QString findAvailablePath(const QString& base, const QString& extension);
// The path after "<home>/", or the path unchanged.
QString getUserHomeRelativePath(const QString& path);

}  // namespace VCam::FileUtils
