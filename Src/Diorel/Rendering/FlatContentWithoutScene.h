#pragma once
// Keeps a renderer's flat content open without a scene for the life of the scope, so that
// the temporary pass tables of the draws inside live across all of them; closed however
// the scope ends.

#include "Src/Diorel/Rendering/FlatContent.h"

namespace BV::Diorel::Rendering {

class FlatContentWithoutScene {
public:
    explicit FlatContentWithoutScene(FlatContent& content) : content_(content) { content_.beginWithoutScene(); }
    ~FlatContentWithoutScene() { content_.endWithoutScene(); }
    FlatContentWithoutScene(const FlatContentWithoutScene&) = delete;
    FlatContentWithoutScene& operator=(const FlatContentWithoutScene&) = delete;

private:
    FlatContent& content_;
};

}  // namespace BV::Diorel::Rendering
