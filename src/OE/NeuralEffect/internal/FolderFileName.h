#pragma once

#include <string>

namespace OE::NeuralEffect {

// `name` when it names a file inside a model's folder. File names come with the lens's
// configuration and the folder's factory joins them to its base as they are, so a name that
// is empty, absolute or climbs out of the folder ("..") throws std::runtime_error with
// `refusal` followed by the name.
std::string folderFileName(const std::string& name, const std::string& refusal);

}  // namespace OE::NeuralEffect
