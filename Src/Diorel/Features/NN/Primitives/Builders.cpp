/*
 * Turns chains of setter calls, from scripts or native code, into configured placeholders and
 * transformers. Each constructor creates the product at once, each setter forwards its argument to
 * that product and returns the builder through shared_from_this, and bindScript publishes the same
 * calls to scripts. Since shared_from_this needs an owning shared_ptr, the setters must be called
 * on a builder made with make_shared, as the create functions do; on one without such an owner
 * they throw std::bad_weak_ptr.
 */
#include "Src/Diorel/Features/NN/Primitives/Builders.h"

#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Features/NN/Primitives/Transformer.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Features::NN::Primitives {

using Infrastructure::VisibilityLevel::PUBLIC;

InputBuilder::InputBuilder() : product_(std::make_shared<InputPlaceholder>()) {}

// The name is the key under which NNModel files the input and compares it with the network's, so
// it must equal the name the model declares.
std::shared_ptr<InputBuilder> InputBuilder::setName(const std::string& name) {
    product_->setName(name);
    return shared_from_this();
}

// The order is width, height, channels, as MLAsset fills it: an input 224 wide and 224 high with 3
// channels is {224, 224, 3}.
std::shared_ptr<InputBuilder> InputBuilder::setShape(const glm::vec3& shape) {
    product_->setShape(shape);
    return shared_from_this();
}

// NNModel::preProcess fills the input's memory from this texture before a run and passes over
// inputs that have none.
std::shared_ptr<InputBuilder> InputBuilder::setInputTexture(
    const std::shared_ptr<Diorel::Primitives::Texture>& texture) {
    product_->setTexture(texture);
    return shared_from_this();
}

std::shared_ptr<InputBuilder> InputBuilder::setTransformer(const std::shared_ptr<Transformer>& transformer) {
    product_->setTransformer(transformer);
    return shared_from_this();
}

void InputBuilder::bindScript(Scripting::Binder& binder) {
    binder.beginClass<InputBuilder, ScriptObject>("InputBuilder", PUBLIC);
    binder.addMethod("setName", &InputBuilder::setName, PUBLIC);
    binder.addMethod("setShape", &InputBuilder::setShape, PUBLIC);
    binder.addMethod("setInputTexture", &InputBuilder::setInputTexture, PUBLIC);
    binder.addMethod("build", &InputBuilder::build, PUBLIC);
    binder.addMethod("setTransformer", &InputBuilder::setTransformer, PUBLIC);
    binder.endClass();
}

OutputBuilder::OutputBuilder() : product_(std::make_shared<OutputPlaceholder>()) {}

std::shared_ptr<OutputBuilder> OutputBuilder::setName(const std::string& name) {
    product_->setName(name);
    return shared_from_this();
}

// NNModel compares this shape with the converted result after a run, so it has to be the shape the
// network really yields for the given inputs.
std::shared_ptr<OutputBuilder> OutputBuilder::setShape(const glm::vec3& shape) {
    product_->setShape(shape);
    return shared_from_this();
}

std::shared_ptr<OutputBuilder> OutputBuilder::setOutputMode(OutputMode mode) {
    product_->setOutputMode(mode);
    return shared_from_this();
}

// Giving an output the transformer of an input ties the two: when NNModel clones them, the input's
// cloned transformer is offered to the output by uid.
std::shared_ptr<OutputBuilder> OutputBuilder::setTransformer(const std::shared_ptr<Transformer>& transformer) {
    product_->setTransformer(transformer);
    return shared_from_this();
}

void OutputBuilder::bindScript(Scripting::Binder& binder) {
    binder.beginClass<OutputBuilder, ScriptObject>("OutputBuilder", PUBLIC);
    binder.addMethod("setName", &OutputBuilder::setName, PUBLIC);
    binder.addMethod("setShape", &OutputBuilder::setShape, PUBLIC);
    binder.addMethod("setOutputMode", &OutputBuilder::setOutputMode, PUBLIC);
    binder.addMethod("setTransformer", &OutputBuilder::setTransformer, PUBLIC);
    binder.addMethod("build", &OutputBuilder::build, PUBLIC);
    binder.endClass();
}

// The product exists before a setter is called, so build on an untouched builder gives a
// transformer with its default settings.
TransformerBuilder::TransformerBuilder() : product_(std::make_shared<Transformer>(BV::uid())) {}

std::shared_ptr<TransformerBuilder> TransformerBuilder::setFlipX(bool value) {
    product_->setFlipX(value);
    return shared_from_this();
}

std::shared_ptr<TransformerBuilder> TransformerBuilder::setFlipY(bool value) {
    product_->setFlipY(value);
    return shared_from_this();
}

std::shared_ptr<TransformerBuilder> TransformerBuilder::setRotation(TransformerRotation rotation) {
    product_->setRotation(rotation);
    return shared_from_this();
}

std::shared_ptr<TransformerBuilder> TransformerBuilder::setStretch(bool value) {
    product_->setUseStretch(value);
    return shared_from_this();
}

std::shared_ptr<TransformerBuilder> TransformerBuilder::setHorizontalAlignment(Alignment::Horizontal alignment) {
    product_->setHorizontalAlignment(alignment);
    return shared_from_this();
}

std::shared_ptr<TransformerBuilder> TransformerBuilder::setVerticalAlignment(Alignment::Vertical alignment) {
    product_->setVerticalAlignment(alignment);
    return shared_from_this();
}

std::shared_ptr<TransformerBuilder> TransformerBuilder::setFillColor(const glm::vec4& color) {
    product_->setFillColor(color);
    return shared_from_this();
}

// The strings are the names scripts call; renaming a C++ method leaves scripts working as long as
// its string stays.
void TransformerBuilder::bindScript(Scripting::Binder& binder) {
    binder.beginClass<TransformerBuilder, ScriptObject>("TransformerBuilder", PUBLIC);
    binder.addMethod("setFlipX", &TransformerBuilder::setFlipX, PUBLIC);
    binder.addMethod("setFlipY", &TransformerBuilder::setFlipY, PUBLIC);
    binder.addMethod("setRotation", &TransformerBuilder::setRotation, PUBLIC);
    binder.addMethod("setStretch", &TransformerBuilder::setStretch, PUBLIC);
    binder.addMethod("setVerticalAlignment", &TransformerBuilder::setVerticalAlignment, PUBLIC);
    binder.addMethod("setHorizontalAlignment", &TransformerBuilder::setHorizontalAlignment, PUBLIC);
    binder.addMethod("setFillColor", &TransformerBuilder::setFillColor, PUBLIC);
    binder.addMethod("build", &TransformerBuilder::build, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Features::NN::Primitives
