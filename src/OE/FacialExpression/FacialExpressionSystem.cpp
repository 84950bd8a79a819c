#include "src/OE/FacialExpression/FacialExpressionSystem.h"

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Debug/LogDebugProfile.h"

namespace OE::FacialExpression {

System::System(bool asynchronous, std::string cachePath)
    : asynchronous_(asynchronous), cachePath_(std::move(cachePath)) {}

void System::initIfNecessary(std::shared_ptr<FileFactory> files) {
    if (!files)
        return;
    std::lock_guard lock(mutex_);
    if (files_)
        return;
    files_ = std::move(files);
    // No network ships with this build: the load never finishes, so process
    // keeps dropping its inputs as it does while a model is on its way.
    OE_LOG(LogLevel::INFO, "FacialExpression: no facial-expression model in this build; emotions stay off (%s)",
           files_->GetBasePath());
}

void System::process(InputData&& input) {
    // The model never loads: the input is dropped.
    InputData dropped = std::move(input);
}

void System::restart() {
    std::lock_guard lock(mutex_);
    results_.clear();
}

std::vector<FacialExpressionType> System::getFacialExpressionDescriptors() const {
    std::lock_guard lock(mutex_);
    return results_;
}

bool System::isLoadRequested() const {
    std::lock_guard lock(mutex_);
    return files_ != nullptr;
}

}  // namespace OE::FacialExpression
