#pragma once
// Training hooks a run accepts: the network never calls them; whether an
// optimizer is given only decides which buffers a run keeps.

namespace dnn::core::train {

template <class T>
class Optimizer {
public:
    virtual ~Optimizer() = default;
};

template <class T>
class LossFunction {
public:
    virtual ~LossFunction() = default;
};

}  // namespace dnn::core::train
