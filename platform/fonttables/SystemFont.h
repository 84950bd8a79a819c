#pragma once
// An installed font found by name, whose sfnt tables can be copied one by one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform::FontTables {

class SystemFont {
public:
    // The installed font whose PostScript name, full name or file base name is the name,
    // else the Debian font that stands for a host font of that name; null for none.
    static std::unique_ptr<SystemFont> find(const std::string& name);
    ~SystemFont();
    SystemFont(const SystemFont&) = delete;
    SystemFont& operator=(const SystemFont&) = delete;

    const std::string& path() const { return path_; }
    int faceIndex() const { return faceIndex_; }
    // In the order of the font's table directory; empty for fonts without sfnt tables.
    const std::vector<uint32_t>& tags() const { return tags_; }
    // Nothing when the font has no table of that tag or it cannot be read.
    std::optional<std::vector<uint8_t>> copyTable(uint32_t tag) const;

private:
    struct Face;
    SystemFont(std::string path, int faceIndex, std::unique_ptr<Face> face);

    std::string path_;
    int faceIndex_ = 0;
    std::unique_ptr<Face> face_;
    std::vector<uint32_t> tags_;
};

// The Debian font name standing for a host font name; empty when there is none.
std::string debianFontFor(const std::string& hostName);

}  // namespace Platform::FontTables
