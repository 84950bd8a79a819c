#pragma once
// A fresh folder under the system's temporary folder, removed with its contents.

#include <string>

namespace QuorTesting {

class TempFolder {
public:
    // Under the system's temporary folder ($TMPDIR or /tmp), or under `parent`.
    TempFolder();
    explicit TempFolder(const std::string& parent);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes `content` to the file `name` (folders made as needed); its full path.
    std::string write(const std::string& name, const std::string& content) const;
    // The whole file, "" when it cannot be read.
    static std::string read(const std::string& path);

private:
    std::string path_;
};

}  // namespace QuorTesting
