#pragma once
// A four-part version number (major.minor.patch.build) that parses, prints,
// compares and persists as JSON.

#include <QString>
#include <compare>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace VCam {

class Version {
public:
    // All parts -1: not valid.
    Version();
    Version(int major, int minor, int patch, int build);
    explicit Version(const QString& text);
    explicit Version(const nlohmann::json& json);

    // Pieces between dots set the parts in order; a piece that is no number reads
    // as 0; parts without a piece keep their values.
    void setFromString(const QString& text);
    // Missing members read as -1; a non-object or a non-number member throws nlohmann::json::type_error.
    void setFromJson(const nlohmann::json& json);

    // Every part 0 or more and not all 0.
    bool isValid() const;
    int getMajorVersion() const { return major_; }
    int getMinorVersion() const { return minor_; }
    int getPatchVersion() const { return patch_; }
    int getBuildVersion() const { return build_; }

    QString toString() const;
    QString toShortString() const;
    std::string toStdString() const;
    std::string toShortStdString() const;
    nlohmann::json toJson() const;

    friend bool operator==(const Version&, const Version&) = default;
    friend std::strong_ordering operator<=>(const Version&, const Version&) = default;

private:
    int major_;
    int minor_;
    int patch_;
    int build_;
};

}  // namespace VCam
