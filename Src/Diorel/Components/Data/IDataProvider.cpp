#include "Src/Diorel/Components/Data/IDataProvider.h"

#include <string>

#include "Src/Common/Exceptions.h"
#include "Src/Common/Logging.h"

namespace BV::Diorel::Components {

namespace {
std::string notEnabledMessage(std::string_view className) {
    return std::string(className) + " is not enabled in DataComponent\n";
}
}  // namespace

IDataProvider::~IDataProvider() = default;

void IDataProvider::enable(DataCallback) { throw Exception("This provider does not support callback."); }

void IDataProvider::throwNotEnabled(std::string_view className) { throw Exception(notEnabledMessage(className)); }

void IDataProvider::logNotEnabled(std::string_view className) {
    BV_LOG_ERROR("%s", notEnabledMessage(className).c_str());
}

}  // namespace BV::Diorel::Components
