#pragma once
// The metadata of the user's 3D avatar and of friends' avatars as scripts read them.
// The script class has no members yet: its readings come with its tracker's data.

#include <string>
#include <string_view>

#include "Src/Diorel/Components/AbstractData.h"

namespace BV::Diorel::Components {

class Avatoon3D final : public AbstractData {
public:
    static constexpr std::string_view TYPE_NAME = "Avatoon3D";

    ~Avatoon3D() override;
    bool isOfType(const std::string& name) const override { return name == TYPE_NAME || AbstractData::isOfType(name); }
    std::string getTypeName() const override { return std::string(TYPE_NAME); }

    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Components
