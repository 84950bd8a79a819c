#pragma once
// The stores' persistent state: one JSON object in the configuration folder,
// one section per store, addressed by JSON pointer. Members it does not know are
// kept and written back. GUI thread only.

#include <QString>
#include <nlohmann/json.hpp>
#include <string>

namespace VCam {

class Settings {
public:
    // In the application's configuration folder, which is created when missing.
    explicit Settings(const QString& fileName);

    // A file that cannot be read, is no JSON or is no JSON object leaves the
    // state as it was and gives false with errorString().
    bool load();
    // Written beside the file and renamed over it: a failed save keeps the old file.
    bool save();
    QString errorString() const { return error_; }
    // Copies the file as it is on disk beside it ("settings.json.unreadable-<what>-<time>"),
    // before a save writes defaults over what could not be read; the copy's path, or an empty
    // string when there is no file or it was not copied, with the reason in `refusal`. Only a
    // file the reader could have read is copied (a regular file of at most the bound of the
    // application's JSON files), and the newest MAX_UNREADABLE_COPIES copies are kept: older
    // ones are removed.
    QString keepUnreadableCopy(const QString& what, QString* refusal = nullptr) const;
    static constexpr int MAX_UNREADABLE_COPIES = 5;
    QString filePath() const { return path_; }

    // The value at the pointer, an empty object when nothing is there. A malformed
    // pointer raises the JSON library's parse error.
    nlohmann::json state(const std::string& pointer) const;
    // False for an empty pointer; otherwise stores the value, creating objects along
    // the path. A malformed pointer, or a path through a value that is no object,
    // raises the JSON library's error and changes nothing.
    bool setState(const std::string& pointer, nlohmann::json value);

private:
    QString path_;
    QString error_;
    nlohmann::json state_ = nlohmann::json::object();
};

}  // namespace VCam
