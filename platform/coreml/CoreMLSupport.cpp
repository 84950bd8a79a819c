#include "platform/coreml/CoreMLSupport.h"

namespace quor::coreml {

bool IsAvailable() { return false; }
std::optional<std::string> Version() { return std::nullopt; }

}  // namespace quor::coreml
