#pragma once
// The segmentation masks of the picture as scripts read them.
// The script class has no members yet: its readings come with its tracker's data.

#include <string>
#include <string_view>

#include "Src/Diorel/Components/AbstractData.h"

namespace BV::Diorel::Components {

class Segmentation final : public AbstractData {
public:
    static constexpr std::string_view TYPE_NAME = "Segmentation";

    ~Segmentation() override;
    bool isOfType(const std::string& name) const override { return name == TYPE_NAME || AbstractData::isOfType(name); }
    std::string getTypeName() const override { return std::string(TYPE_NAME); }

    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Components
