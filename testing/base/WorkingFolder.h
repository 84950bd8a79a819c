#pragma once
// Makes `folder` the process's working folder for this object's lifetime, then
// restores the previous one: a test that needs relative names resolved somewhere
// writes into a folder of its own, never into the folder ctest runs it in (which
// other runs of the same tree share).

#include <filesystem>
#include <string>

namespace QuorTesting {

class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace QuorTesting
