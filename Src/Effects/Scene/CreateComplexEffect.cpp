// The lens kinds a configuration file can name; only scene files have one.
#include "Src/Effects/ComplexEffect.h"
#include "Src/Effects/Scene/DiorelComplexEffect.h"

#include <cctype>

namespace BV {

namespace {
std::string lowerFileName(std::string path) {
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    auto slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}
}  // namespace

std::shared_ptr<ComplexEffect> ComplexEffect::createComplexEffect(const ComplexEffectInitialData& data) {
    if (lowerFileName(data.configPath) == "scene.scn") {
        return std::make_shared<Diorel::Infrastructure::DiorelComplexEffect>(data);
    }
    return nullptr;
}

}  // namespace BV
