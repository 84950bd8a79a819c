#include "app/Foundation/Settings.h"

#include <algorithm>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/Foundation/FileUtils.h"
#include "app/Foundation/Utils.h"

namespace VCam {

Settings::Settings(const QString& fileName) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    FileUtils::createPrivateDir(folder);
    path_ = folder + "/" + fileName;
}

bool Settings::load() {
    try {
        nlohmann::json loaded = Utils::loadJson(path_);
        if (!loaded.is_object()) {
            error_ = QString("The settings in %1 are not a JSON object").arg(path_);
            return false;
        }
        state_ = std::move(loaded);
        return true;
    } catch (const std::exception& e) {
        error_ = QString::fromUtf8(e.what());
        return false;
    }
}

QString Settings::keepUnreadableCopy(const QString& what, QString* refusal) const {
    const auto refuse = [refusal](const QString& reason) {
        if (refusal)
            *refusal = reason;
        return QString();
    };
    if (!QFileInfo::exists(path_))
        return refuse(QStringLiteral("%1 does not exist").arg(path_));
    // What the reader refused unread (too large, no regular file) holds nothing a copy could give back.
    const QString problem = FileUtils::regularFileProblem(path_, Utils::MAX_JSON_BYTES);
    if (!problem.isEmpty())
        return refuse(QStringLiteral("not copied: %1").arg(problem));
    const QString stem =
        path_ + ".unreadable-" + what + "-" + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddTHHmmss"));
    QString copy = stem;
    for (int n = 2; QFileInfo::exists(copy) && n < 100; ++n)
        copy = stem + "-" + QString::number(n);
    if (!QFile::copy(path_, copy))
        return refuse(QStringLiteral("%1 could not be copied to %2").arg(path_, copy));
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The newest copies stay; a file that keeps failing does not fill the folder. The one just
    // made is the newest whatever the clock says: files made within one tick of the kernel's
    // file clock share their time, and their order by time is then any.
    const QFileInfo file(path_);
    QFileInfoList copies =
        QDir(file.absolutePath())
            .entryInfoList({file.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files, QDir::Time);
    const QString made = QFileInfo(copy).absoluteFilePath();
    std::stable_partition(copies.begin(), copies.end(),
                          [&made](const QFileInfo& info) { return info.absoluteFilePath() == made; });
    for (int i = MAX_UNREADABLE_COPIES; i < copies.size(); ++i)
        QFile::remove(copies[i].absoluteFilePath());
    return copy;
}

bool Settings::save() {
    try {
        Utils::saveJson(state_, path_);
        return true;
    } catch (const std::exception& e) {
        error_ = QString::fromUtf8(e.what());
        return false;
    }
}

nlohmann::json Settings::state(const std::string& pointer) const {
    return state_.value(nlohmann::json::json_pointer(pointer), nlohmann::json::object());
}

bool Settings::setState(const std::string& pointer, nlohmann::json value) {
    if (pointer.empty())
        return false;
    state_[nlohmann::json::json_pointer(pointer)] = std::move(value);
    return true;
}

}  // namespace VCam
