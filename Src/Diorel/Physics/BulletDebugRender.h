#pragma once
// The debug drawer handed to Bullet: its warnings go to the engine log, its lines
// nowhere (the script-visible debug renderer is separate).

#include <LinearMath/btIDebugDraw.h>

namespace BV::Diorel::Components::Physics {

class BulletDebugRender final : public btIDebugDraw {
public:
    // Bullet's other drawing calls end in this one.
    using btIDebugDraw::drawLine;
    void drawLine(const btVector3&, const btVector3&, const btVector3&) override {}
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
    void reportErrorWarning(const char* warning) override;
    void draw3dText(const btVector3&, const char*) override {}
    void setDefaultColors(const DefaultColors&) override {}
    void setDebugMode(int mode) override { debugMode_ = mode; }
    int getDebugMode() const override { return debugMode_; }

private:
    int debugMode_ = 0;
};

}  // namespace BV::Diorel::Components::Physics
