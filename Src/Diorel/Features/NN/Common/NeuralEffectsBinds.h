#pragma once
// The script names of the neural-network feature: the "MachineLearning" object with its
// enumerations and builder factories, the global "TransformerRotation", and the script
// classes of placeholders, builders and transformers.

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Features::NN::Common {

class NeuralEffectsBinds {
public:
    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Features::NN::Common
