/*
 * Declares the chained interface between script code and the neural model: a static create
 * function yields a shared builder, setters fill in the product, and a placeholder from build can
 * go to NNModel::buildFromJS. The builder keeps sharing the product after build, so a later setter
 * call still changes an object already handed out. Products and enums are only forward-declared,
 * and code that looks inside what build returns must include Placeholders.h or Transformer.h
 * itself.
 */
#pragma once
// Builders with which scripts (and native code) describe a model's placeholders and
// transformers: each holds one product, its setters change it and return the builder for
// chaining, and build hands the product out (the same one every time).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Src/Diorel/Core/Alignment.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Primitives {
class Texture;
}
namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Features::NN::Primitives {

class InputPlaceholder;
class OutputPlaceholder;
class Transformer;
// Opaque declarations: the underlying type given here must match the one in the full definition,
// or a file that sees both does not compile.
enum class OutputMode : int32_t;
enum class TransformerRotation : int32_t;

// Public inheritance from enable_shared_from_this lets a setter return an owning pointer to its
// own builder. Making a fresh shared_ptr from this instead would create a second, independent
// owner and a double delete.
class InputBuilder final : public ScriptObject, public std::enable_shared_from_this<InputBuilder> {
public:
    InputBuilder();
    static std::shared_ptr<InputBuilder> createInputBuilder() { return std::make_shared<InputBuilder>(); }

    std::shared_ptr<InputBuilder> setName(const std::string& name);
    // Refuses tensors of 16 MiB or more.
    std::shared_ptr<InputBuilder> setShape(const glm::vec3& shape);
    std::shared_ptr<InputBuilder> setInputTexture(const std::shared_ptr<Diorel::Primitives::Texture>& texture);
    std::shared_ptr<InputBuilder> setTransformer(const std::shared_ptr<Transformer>& transformer);
    // Const covers the builder's pointer and not the product, so the caller gets an object it may
    // change.
    std::shared_ptr<InputPlaceholder> build() const { return product_; }

    // Matches the class's own name and its base's by plain comparison, without asking the base
    // class.
    bool isOfType(std::string_view name) const override { return name == "InputBuilder" || name == "ScriptObject"; }
    std::string_view getTypeName() const override { return "InputBuilder"; }
    static void bindScript(Scripting::Binder& binder);

private:
    // Set in the constructor and not replaced afterwards, so it is not null and the setters use it
    // without a check.
    std::shared_ptr<InputPlaceholder> product_;
};

class OutputBuilder final : public ScriptObject, public std::enable_shared_from_this<OutputBuilder> {
public:
    OutputBuilder();
    static std::shared_ptr<OutputBuilder> createOutputBuilder() { return std::make_shared<OutputBuilder>(); }

    std::shared_ptr<OutputBuilder> setName(const std::string& name);
    std::shared_ptr<OutputBuilder> setShape(const glm::vec3& shape);
    std::shared_ptr<OutputBuilder> setOutputMode(OutputMode mode);
    std::shared_ptr<OutputBuilder> setTransformer(const std::shared_ptr<Transformer>& transformer);
    std::shared_ptr<OutputPlaceholder> build() const { return product_; }

    bool isOfType(std::string_view name) const override { return name == "OutputBuilder" || name == "ScriptObject"; }
    std::string_view getTypeName() const override { return "OutputBuilder"; }
    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<OutputPlaceholder> product_;
};

class TransformerBuilder final : public ScriptObject, public std::enable_shared_from_this<TransformerBuilder> {
public:
    TransformerBuilder();
    static std::shared_ptr<TransformerBuilder> createTransformerBuilder() {
        return std::make_shared<TransformerBuilder>();
    }

    std::shared_ptr<TransformerBuilder> setFlipX(bool value);
    std::shared_ptr<TransformerBuilder> setFlipY(bool value);
    // Any value is stored; unknown turns act as none.
    std::shared_ptr<TransformerBuilder> setRotation(TransformerRotation rotation);
    std::shared_ptr<TransformerBuilder> setStretch(bool value);
    // Kept in 8 bits, without a range check.
    std::shared_ptr<TransformerBuilder> setHorizontalAlignment(Alignment::Horizontal alignment);
    std::shared_ptr<TransformerBuilder> setVerticalAlignment(Alignment::Vertical alignment);
    std::shared_ptr<TransformerBuilder> setFillColor(const glm::vec4& color);
    std::shared_ptr<Transformer> build() const { return product_; }

    bool isOfType(std::string_view name) const override { return name == "TransformerBuilder"; }
    std::string_view getTypeName() const override { return "TransformerBuilder"; }
    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<Transformer> product_;
};

}  // namespace BV::Diorel::Features::NN::Primitives
