#include "app/Foundation/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VCam::FileUtils {

bool removeFile(const QString& path) {
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    return QFile::remove(path);
}

bool removeDir(const QString& path) {
    QDir dir(path);
    if (!dir.exists())
        return true;
    return dir.removeRecursively();
}

bool removePath(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        removeDir(path);
    else if (info.exists() || info.isSymLink())
        QFile::remove(path);
    return true;
}

bool isSamePaths(const QString& a, const QString& b) {
    return QFileInfo(a).canonicalFilePath() == QFileInfo(b).canonicalFilePath();
}

bool createDir(const QString& path) { return QDir().mkpath(path); }

bool createPrivateDir(const QString& path) {
    if (path.isEmpty())
        return false;
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    for (QString at = folder; !QFileInfo::exists(at) && !QFileInfo(at).isSymLink(); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (at == QFileInfo(at).path())
            break;
    }
    for (const QString& dir : missing) {
        const QByteArray name = QFile::encodeName(dir);
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // chmod as well: mkdir's mode is cut by the umask, and an earlier version
    // made the folder 0755.
    struct stat st {};
    const QByteArray name = QFile::encodeName(folder);
    return ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ((st.st_mode & 07777) == 0700 || ::chmod(name.constData(), 0700) == 0);
}

bool openPrivateFile(QFile& file, QIODevice::OpenMode mode) {
    int flags = O_CREAT | O_CLOEXEC | ((mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY);
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    else if (!(mode & QIODevice::ReadOnly) || (mode & QIODevice::Truncate))
        flags |= O_TRUNC;
    // Without blocking, and only a regular file: a FIFO in the file's place would hold the
    // open until some reader came, a device would take what is written.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), flags | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (::fchmod(fd, 0600) != 0 || !file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QString extractDir(const QString& path) { return QFileInfo(path).path(); }

namespace {

// Puts a copy (or the moved file) beside the target under a unique name, then
// renames it over the target.
template <class Place, class Undo>
bool replaceTarget(const QString& source, const QString& target, Place place, Undo undo) {
    if (isSamePaths(source, target))
        return true;
    if (!QFileInfo(source).isFile())
        return false;
    const QFileInfo targetInfo(target);
    if (targetInfo.isDir() && !targetInfo.isSymLink())
        return false;
    if (!createDir(extractDir(target)))
        return false;
    QString staging;
    {
        QTemporaryFile reserve(target + ".XXXXXX");
        if (!reserve.open())
            return false;
        staging = reserve.fileName();
    }  // removed again: QFile::copy and rename refuse an existing destination
    if (!place(source, staging))
        return false;
    // rename(2) replaces the target atomically.
    if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(target).constData()) != 0) {
        undo(staging);
        return false;
    }
    return true;
}

}  // namespace

bool copyFile(const QString& source, const QString& target) {
    return replaceTarget(
        source, target, [](const QString& from, const QString& to) { return QFile::copy(from, to); },
        [](const QString& staging) { QFile::remove(staging); });
}

bool moveFile(const QString& source, const QString& target) {
    return replaceTarget(
        source, target, [](const QString& from, const QString& to) { return QFile::rename(from, to); },
        [&source](const QString& staging) { QFile::rename(staging, source); });  // the source comes back
}

QString findAvailablePath(const QString& base, const QString& extension) {
    QString candidate = base + "." + extension;
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = base + " " + QString::number(n) + "." + extension;  // no arg(): a "%2" in the path stays
    return candidate;
}

QString getUserHomeRelativePath(const QString& path) {
    const QString prefix = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + "/";
    if (path.startsWith(prefix, Qt::CaseSensitive))
        return path.mid(prefix.size());
    return path;
}

namespace {

QString kindOf(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFDIR: return QStringLiteral("a folder");
        case S_IFIFO: return QStringLiteral("a FIFO");
        case S_IFCHR: return QStringLiteral("a character device");
        case S_IFBLK: return QStringLiteral("a block device");
        case S_IFSOCK: return QStringLiteral("a socket");
        default: return QStringLiteral("something else");
    }
}

QString systemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The descriptor of a regular file of at most maxBytes, or -1 with the reason and, when
// asked, the error text alone.
int openChecked(const QString& path, qint64 maxBytes, QString& problem, qint64& size, QString* errorText = nullptr) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const QString text = systemErrorText(errno);
        problem = path + QStringLiteral(" cannot be read (") + text + ')';
        if (errorText)
            *errorText = text;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = path + QStringLiteral(" is ") + kindOf(info.st_mode) + QStringLiteral(", not a regular file");
        if (errorText)
            *errorText = S_ISDIR(info.st_mode) ? systemErrorText(EISDIR) : QStringLiteral("Not a regular file");
        ::close(fd);
        return -1;
    }
    if (info.st_size > maxBytes) {
        problem = path + QStringLiteral(" holds %1 bytes, more than %2").arg(info.st_size).arg(maxBytes);
        if (errorText)
            *errorText = systemErrorText(EFBIG);
        ::close(fd);
        return -1;
    }
    size = info.st_size;
    return fd;
}

}  // namespace

QString regularFileProblem(const QString& path, qint64 maxBytes) {
    QString problem;
    qint64 size = 0;
    const int fd = openChecked(path, maxBytes, problem, size);
    if (fd >= 0)
        ::close(fd);
    return problem;
}

QString readRegularFile(const QString& path, qint64 maxBytes, QByteArray& bytes) {
    QString problem;
    qint64 size = 0;
    const int fd = openChecked(path, maxBytes, problem, size);
    if (fd < 0)
        return problem;
    // A file that grows while it is read is read up to its bound, never past it.
    bytes.resize(static_cast<int>(std::min<qint64>(size, maxBytes)));
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = path + QStringLiteral(" cannot be read (") + QString::fromLocal8Bit(std::strerror(errno)) + ')';
            break;
        }
        if (got == 0)
            break;
        done += got;
    }
    ::close(fd);
    bytes.resize(static_cast<int>(done));
    return problem;
}

QString openRegularFile(QFile& file, qint64 maxBytes, QString* errorText) {
    QString problem;
    qint64 size = 0;
    const int fd = openChecked(file.fileName(), maxBytes, problem, size, errorText);
    if (fd < 0)
        return problem;
    // The checked descriptor is the one read: no second open that could meet another file.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (errorText)
            *errorText = file.errorString();
        return file.fileName() + QStringLiteral(" cannot be read (") + file.errorString() + ')';
    }
    return {};
}

}  // namespace VCam::FileUtils
