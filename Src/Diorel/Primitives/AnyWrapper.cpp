#include "Src/Diorel/Primitives/AnyWrapper.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "Src/Common/NumberText.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Primitives {

std::string AnyWrapper::getString() const { return value_.toString(); }

// Text that is no number lets the standard invalid-argument and out-of-range
// errors through; the script binding turns them into script errors. Floats are
// read whatever the process locale.
int AnyWrapper::getInt() const { return std::stoi(value_.toString(), nullptr, 10); }

float AnyWrapper::getFloat() const { return NumberText::parseFloat(value_.toString()); }

double AnyWrapper::getDouble() const { return NumberText::parseDouble(value_.toString()); }

bool AnyWrapper::getBool() const {
    const std::string& text = value_.toString();
    if (text.empty())
        return false;
    constexpr std::string_view TRUE_TEXT = "true";
    if (std::equal(text.begin(), text.end(), TRUE_TEXT.begin(), TRUE_TEXT.end(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
        return true;
    // Any other word ("false", "yes") is no number and throws.
    return getInt() != 0;
}

void AnyWrapper::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<AnyWrapper>("AnyData", INTERNAL);
    binder.addExternalMethod(
        "getString", [](AnyWrapper& self) { return self.getString(); }, INTERNAL);
    binder.addExternalMethod(
        "getInt", [](AnyWrapper& self) { return self.getInt(); }, INTERNAL);
    binder.addExternalMethod(
        "getFloat", [](AnyWrapper& self) { return self.getFloat(); }, INTERNAL);
    binder.addExternalMethod(
        "getDouble", [](AnyWrapper& self) { return self.getDouble(); }, INTERNAL);
    binder.addExternalMethod(
        "getBool", [](AnyWrapper& self) { return self.getBool(); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
