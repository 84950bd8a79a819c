#pragma once
// The files of a detector's model folder. A file the folder does not hold is
// looked for among the trained networks of the user's models folder: set-up fetches and
// converts them there, and the application does not ship them.

#include <memory>
#include <string>

#include "src/OE/Common/Utility/File.h"

namespace BV::Tracking {

class ModelFolderFileFactory final : public OE::FileFactory {
public:
    // networksFolder ends with "/", or is empty: then only the model folder is read.
    ModelFolderFileFactory(std::string folder, std::string networksFolder)
        : OE::FileFactory(std::move(folder)), networksFolder_(std::move(networksFolder)) {}

    std::unique_ptr<OE::File> CreateFile(const std::string& name) override;
    std::unique_ptr<OE::FileFactory> SubFactory(const std::string& name) override;
    // The path of the networks folder's file of that name; empty when the name would leave it.
    std::string networksFolderPath(const std::string& name) const;

private:
    std::string networksFolder_;
};

}  // namespace BV::Tracking
