#pragma once
// The old eye component: lenses that still carry it load and their scripts may set its
// values, which nothing reads. Eyes are recoloured by the eye colour visual.

#include <cstdint>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"

namespace BV::Diorel {

enum class EyeIndex : std::int32_t { Left = 0, Right = 1 };

namespace Components {

class Eye final : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.Eye";
    static int32_t getVisibility() { return 25; }

    Eye();
    explicit Eye(const BV::uid& id);
    ~Eye() override;

    bool isOfType(std::string_view name) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    // Warns that the component has no effect.
    void onAwake() override;

    // 0 to 127, else "Face index is out of range".
    void setFaceIndex(int index);
    int getFaceIndex() const { return faceIndex_; }
    // Left or Right, else "Invalid eye index mode".
    void setEyeIndex(EyeIndex index);
    EyeIndex getEyeIndex() const { return eyeIndex_; }

    static void bindScript(Scripting::Binder& binder);

private:
    std::int32_t faceIndex_ = 0;
    EyeIndex eyeIndex_ = EyeIndex::Left;
};

}  // namespace Components
}  // namespace BV::Diorel
