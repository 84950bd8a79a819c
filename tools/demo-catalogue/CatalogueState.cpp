/*
 * Keeps the catalogue's certificate, its two keys and its port as separate files in one folder,
 * and takes them back at a later start only if ownership and mode bits keep other users out.
 * Reading checks the folder, then the port, then the three identity files, then builds the
 * authority and the signing key once as a trial; the first identity problem ends it, so `identity`
 * is set only after every step has passed. Writing makes or closes the folder before any key goes
 * in and stops at the first file that fails.
 */
#include "tools/demo-catalogue/CatalogueState.h"

#include <QFile>
#include <QFileInfo>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

#include "Src/Common/FileUtils.h"

namespace DemoCatalogue {
namespace {

constexpr const char* AUTHORITY_FILE = "authority.pem";
constexpr const char* AUTHORITY_KEY_FILE = "authority-key.pem";
constexpr const char* SIGNING_KEY_FILE = "signing-key.pem";
constexpr const char* PORT_FILE = "port";
// A kept file is never larger: a PEM key or certificate, or a port number.
constexpr qint64 MAX_FILE_BYTES = 64 * 1024;

// Why `path` may not hold keys: not the user's own, or open to others. Empty when it may.
QString notPrivate(const QString& path, bool folder) {
    // lstat looks at a symbolic link itself, not at its target, so a link fails both type tests
    // below and is refused even when it leads to a private file.
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return path + " is missing";
    if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
        return path + (folder ? " is no folder" : " is no regular file");
    if (status.st_uid != ::geteuid())
        return path + " belongs to another user";
    // 077 masks every group and other bit: mode 0600 leaves 0 and passes, 0640 leaves 040 and is
    // refused. Write or execute bits alone are refused too.
    if ((status.st_mode & 077) != 0)
        return path + " may be read by other users";
    return {};
}

// `problem` is overwritten on every call and is empty after a success, so a caller can't gather
// several problems in one string.
std::optional<QByteArray> readPrivate(const QString& path, QString& problem) {
    problem = notPrivate(path, false);
    if (!problem.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_FILE_BYTES) {
        problem = path + " cannot be read";
        return std::nullopt;
    }
    return file.readAll();
}

}  // namespace

KeptState readState(const QString& folder) {
    KeptState kept;
    // Either file alone counts as something kept. With only the port there, the identity loop
    // below reports the missing certificate instead of passing this off as a first start.
    if (!QFile::exists(folder + "/" + AUTHORITY_FILE) && !QFile::exists(folder + "/" + PORT_FILE))
        return kept;  // a first start
    kept.problem = notPrivate(folder, true);
    if (!kept.problem.isEmpty())
        return kept;
    // The port has its own string, which goes no further: a missing or unusable port leaves 0 and
    // does not stop the identity from being read.
    QString problem;
    if (const auto port = readPrivate(folder + "/" + PORT_FILE, problem)) {
        bool ok = false;
        // trimmed() drops the newline that writeState adds, so "8080\n" gives 8080. The range test
        // comes before the cast because 65536 would wrap to 0 in a quint16.
        const uint number = QString::fromLatin1(port->trimmed()).toUInt(&ok);
        if (ok && number > 0 && number <= 65535)
            kept.port = static_cast<quint16>(number);
    }
    LensFetch::DemoCatalogue::Identity identity;
    for (const auto& [name, target] :
         {std::pair{AUTHORITY_FILE, &identity.authorityCertificate},
          std::pair{AUTHORITY_KEY_FILE, &identity.authorityKey}, std::pair{SIGNING_KEY_FILE, &identity.signingKey}}) {
        const auto content = readPrivate(folder + "/" + name, kept.problem);
        if (!content)
            return kept;
        *target = *content;
    }
    try {
        // Made once here, so that what cannot be used is said before the catalogue's long start.
        const QuorTesting::TestCertificateAuthority authority(identity.authorityCertificate, identity.authorityKey);
        const QuorTesting::TestSigningKey key(identity.signingKey);
    } catch (const std::exception& error) {
        kept.problem = folder + ": " + QString::fromLocal8Bit(error.what());
        return kept;
    }
    kept.identity = identity;
    return kept;
}

bool writeState(const QString& folder, const LensFetch::DemoCatalogue::Identity& identity, quint16 port,
                QString& error) {
    const std::string path = QFile::encodeName(QFileInfo(folder).absoluteFilePath()).toStdString();
    if (!BV::FileUtils::createPrivateDirectory(path)) {
        error = folder + " cannot be made";
        return false;
    }
    // A folder made before by hand, open to others, is closed before keys go in.
    struct stat status {};
    // The order matters: chmod is reached only for a real folder of this user's, never through a
    // link. A folder with mode 0755 becomes 0700, and one that is already closed is left alone.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        ((status.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)) {
        error = folder + " is not a folder of this user's own";
        return false;
    }
    const QByteArray portText = QByteArray::number(port) + "\n";
    for (const auto& [name, content] :
         {std::pair{AUTHORITY_FILE, &identity.authorityCertificate},
          std::pair{AUTHORITY_KEY_FILE, &identity.authorityKey}, std::pair{SIGNING_KEY_FILE, &identity.signingKey},
          std::pair{PORT_FILE, &portText}}) {
        if (!BV::FileUtils::writeToFileAtomically(path + "/" + name, content->constData(),
                                                  static_cast<std::size_t>(content->size()))) {
            error = folder + "/" + name + " cannot be written";
            return false;
        }
    }
    return true;
}

}  // namespace DemoCatalogue
