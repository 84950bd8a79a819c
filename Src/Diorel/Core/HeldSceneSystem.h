#pragma once
// A system the scene only holds and finds, of a class that takes part in none of the scene's
// steps (a plain record such as the lens's file table): the scene's table holds it through
// this, and its map enters the held object under its own class (SceneSystemMap.h).

#include <memory>
#include <string_view>
#include <utility>

#include "Src/Diorel/Core/ISceneSystem.h"

namespace BV::Diorel {

template <typename T>
class HeldSceneSystem final : public ISceneSystem {
public:
    HeldSceneSystem(std::string_view name, std::shared_ptr<T> held) : name_(name), held_(std::move(held)) {}
    std::string_view systemName() const override { return name_; }
    T* get() const { return held_.get(); }

private:
    std::string_view name_;
    std::shared_ptr<T> held_;
};

}  // namespace BV::Diorel
