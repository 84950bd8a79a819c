#pragma once
// A file named by scene data: relative name, root folder and location kind.
// Local to the scene format until the foundation's file information lands.

#include <cstdint>
#include <string>

namespace BV::Diorel::Serialization {

namespace FileLocation {
constexpr uint32_t LENS_RELATIVE = 0;
constexpr uint32_t ENGINE_RESOURCES = 1;
constexpr uint32_t ABSOLUTE = 2;
}  // namespace FileLocation

struct FileInfoData {
    std::string name;
    std::string root;
    uint32_t location = FileLocation::LENS_RELATIVE;

    std::string getFullPath() const { return root + name; }
    friend bool operator==(const FileInfoData&, const FileInfoData&) = default;
};

}  // namespace BV::Diorel::Serialization
