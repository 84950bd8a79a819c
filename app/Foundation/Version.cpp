#include "app/Foundation/Version.h"

#include <QStringList>
#include <nlohmann/json.hpp>

namespace VCam {

Version::Version() : Version(-1, -1, -1, -1) {}

Version::Version(int major, int minor, int patch, int build)
    : major_(major), minor_(minor), patch_(patch), build_(build) {}

Version::Version(const QString& text) : Version(0, 0, 0, 0) { setFromString(text); }

Version::Version(const nlohmann::json& json) : Version(0, 0, 0, 0) { setFromJson(json); }

void Version::setFromString(const QString& text) {
    // "1..3" sets the minor part to 0, and pieces after the fourth are ignored.
    const QStringList pieces = text.split('.');  // empty pieces count
    int* parts[] = {&major_, &minor_, &patch_, &build_};
    for (int i = 0; i < 4 && i < pieces.size(); ++i)
        *parts[i] = pieces[i].toInt();
}

void Version::setFromJson(const nlohmann::json& json) {
    // Without this check find() would report each member of an array or a number as missing, and
    // the result would be -1 in all parts instead of an error.
    if (!json.is_object())
        throw nlohmann::json::type_error::create(306, "cannot use value() with " + std::string(json.type_name()),
                                                 &json);
    // The library reads a boolean as 0 or 1: a member must be a number.
    const auto member = [&json](const char* key) {
        const auto found = json.find(key);
        if (found == json.end())
            return -1;
        if (!found->is_number())
            throw nlohmann::json::type_error::create(
                302, "type must be number, but is " + std::string(found->type_name()), &*found);
        return found->get<int>();
    };
    // Read into a temporary first, so a member that throws leaves this version unchanged.
    Version read(member("major"), member("minor"), member("patch"), member("build"));
    *this = read;
}

bool Version::isValid() const {
    // Summed in 64 bits, as four large int parts could overflow an int.
    return major_ >= 0 && minor_ >= 0 && patch_ >= 0 && build_ >= 0 &&
           static_cast<int64_t>(major_) + minor_ + patch_ + build_ > 0;
}

QString Version::toString() const { return QString("%1.%2.%3.%4").arg(major_).arg(minor_).arg(patch_).arg(build_); }

QString Version::toShortString() const { return QString("%1.%2.%3").arg(major_).arg(minor_).arg(patch_); }

std::string Version::toStdString() const { return toString().toStdString(); }

std::string Version::toShortStdString() const { return toShortString().toStdString(); }

nlohmann::json Version::toJson() const {
    return {{"major", major_}, {"minor", minor_}, {"patch", patch_}, {"build", build_}};
}

}  // namespace VCam
