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

// Why the application's own file at `path` is not one it reads: empty when it is a regular
// file of at most `maxBytes`, else the reason with the path ("... is a FIFO, not a regular
// file", "... holds N bytes, more than M", "... cannot be read (<errno text>)"). Opened
// without blocking, so a FIFO or a device never holds the caller.
QString regularFileProblem(const QString& path, qint64 maxBytes);
// The whole file into `bytes` under the same rules; the reason when it was not read.
QString readRegularFile(const QString& path, qint64 maxBytes, QByteArray& bytes);
// Opens `file` (its name set) for reading only once it has passed those rules. `errorText`,
// when given, receives the file's error text alone, as a file's errorString gives it
// ("No such file or directory", "File too large").
QString openRegularFile(QFile& file, qint64 maxBytes, QString* errorText = nullptr);

}  // namespace VCam::FileUtils
