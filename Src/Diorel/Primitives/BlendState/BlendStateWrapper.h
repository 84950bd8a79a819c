#pragma once
// The blend state of one pass as a shared, scriptable, saveable object (script class
// "BlendState"). Only a state in the Hardware mode changes field by field; in every other
// mode the state is exactly its mode's predefined one, setters refuse with a warning, and
// changing the mode replaces the whole state.

#include <memory>

#include "Src/Diorel/Primitives/BlendState/BlendState.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV::Diorel::Primitives {

class BlendStateWrapper : public Serialization::ISerializable, public ScriptObject {
public:
    BlendStateWrapper();

    // Adds the keys of the state to the object the caller has open.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == "BlendState" || name == "ScriptObject"; }
    std::string_view getTypeName() const override { return "BlendState"; }
    std::string toString() const override;

    std::shared_ptr<BlendStateWrapper> clone() const { return std::make_shared<BlendStateWrapper>(*this); }
    const BlendState& getBlendState() const { return state_; }

    BlendMode getBlendMode() const { return state_.blendMode; }
    // The table entry of any mode, Hardware (all zero) included; fails with "Unknown blend mode" above 15.
    static const BlendState& getBlendStateInternal(BlendMode mode) { return Detail::predefinedEntry(mode); }
    // Replaces the whole state by the mode's table entry; "Unknown blend mode" above 15.
    void setBlendMode(BlendMode mode);
    // The guard of every setter: true in Hardware mode, else warns and gives false.
    bool blendModeIsHardware() const;

    bool getAlphaToCoverageEnabled() const { return state_.alphaToCoverageEnabled; }
    void setAlphaToCoverageEnabled(bool value);
    const glm::vec4& getConstantColor() const { return state_.constantColor; }
    void setConstantColor(const glm::vec4& value);
    bool getIndexedBlendingEnabled() const { return state_.indexedBlendingEnabled; }
    void setIndexedBlendingEnabled(bool value);

    // Attachment 0.
    bool getEnabled() const { return equation0().enabled; }
    void setEnabled(bool value);
    BlendFactor getSourceRgbFactor() const { return equation0().sourceRgbFactor; }
    void setSourceRgbFactor(BlendFactor value);
    BlendFactor getDestinationRgbFactor() const { return equation0().destinationRgbFactor; }
    void setDestinationRgbFactor(BlendFactor value);
    BlendFactor getSourceAlphaFactor() const { return equation0().sourceAlphaFactor; }
    void setSourceAlphaFactor(BlendFactor value);
    BlendFactor getDestinationAlphaFactor() const { return equation0().destinationAlphaFactor; }
    void setDestinationAlphaFactor(BlendFactor value);
    BlendOperation getRgbOperation() const { return equation0().rgbOperation; }
    void setRgbOperation(BlendOperation value);
    BlendOperation getAlphaOperation() const { return equation0().alphaOperation; }
    void setAlphaOperation(BlendOperation value);

    // Per attachment: getters work in every mode, setters only in Hardware mode; both need
    // indexed blending on the platform and an index below 4.
    bool getEnabledIndexed(uint32_t index) const { return equationAt(index).enabled; }
    void setEnabledIndexed(uint32_t index, bool value);
    BlendFactor getSourceRgbFactorIndexed(uint32_t index) const { return equationAt(index).sourceRgbFactor; }
    void setSourceRgbFactorIndexed(uint32_t index, BlendFactor value);
    BlendFactor getDestinationRgbFactorIndexed(uint32_t index) const { return equationAt(index).destinationRgbFactor; }
    void setDestinationRgbFactorIndexed(uint32_t index, BlendFactor value);
    BlendFactor getSourceAlphaFactorIndexed(uint32_t index) const { return equationAt(index).sourceAlphaFactor; }
    void setSourceAlphaFactorIndexed(uint32_t index, BlendFactor value);
    BlendFactor getDestinationAlphaFactorIndexed(uint32_t index) const {
        return equationAt(index).destinationAlphaFactor;
    }
    void setDestinationAlphaFactorIndexed(uint32_t index, BlendFactor value);
    BlendOperation getRgbOperationIndexed(uint32_t index) const { return equationAt(index).rgbOperation; }
    void setRgbOperationIndexed(uint32_t index, BlendOperation value);
    BlendOperation getAlphaOperationIndexed(uint32_t index) const { return equationAt(index).alphaOperation; }
    void setAlphaOperationIndexed(uint32_t index, BlendOperation value);

    // Asked anew on each call of the current back end's capabilities.
    bool isIndexedBlendingSupported() const;
    uint32_t getColorAttachmentCount() const { return BlendConstants::COLOR_ATTACHMENT_COUNT; }

    // The class "BlendState" and the enumerations "BlendFactor", "BlendOperation", "BlendMode".
    static void bindScript(Scripting::Binder& binder);

private:
    const BlendEquation& equation0() const { return state_.blendEquations[0]; }
    const BlendEquation& equationAt(uint32_t index) const;
    // The equation a per-attachment setter may write, or null when the guard refused.
    BlendEquation* writableEquationAt(uint32_t index);
    template <typename T>
    void setGuarded(T& field, const T& value) {
        if (blendModeIsHardware())
            field = value;
    }

    BlendState state_;
};

}  // namespace BV::Diorel::Primitives
