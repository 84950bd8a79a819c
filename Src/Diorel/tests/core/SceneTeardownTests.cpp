// The order in which a scene lets go of its systems: the named ones in a fixed order (a
// session system leaving its sessions just before it goes), then the rest in reverse order
// of creation. Systems that record their end stand in for some of the table's entries.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/ISceneSystem.h"
#include "Src/Diorel/Core/ISessionSystem.h"
#include "Src/Diorel/Core/PluggedTypes.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;

namespace {

std::vector<std::string>& ends() {
    static std::vector<std::string> log;
    return log;
}

class Recording : public ISceneSystem {
public:
    explicit Recording(std::string_view name) : name_(name) {}
    ~Recording() override { ends().emplace_back(name_); }
    std::string_view systemName() const override { return name_; }

private:
    std::string_view name_;
};

class RecordingSessions final : public Recording, public ISessionSystem {
public:
    using Recording::Recording;
    void leaveAll() override { ends().emplace_back("leaveAll"); }
};

constexpr std::string_view RECORDED[] = {"DebugRender",       "BulletPhysicsResolver", "UserInfoSystem",
                                         "ParticlesSystem",   "GlyphLoader",           "InternalFramesSystem",
                                         "UserContextSystem", "WeatherSystem",         "TouchSystem"};

const bool plugged = [] {
    for (std::string_view name : RECORDED)
        registerSceneSystem(name, [name](Scene&) { return std::make_shared<Recording>(name); });
    registerSceneSystem("MultiplayerSystem",
                        [](Scene&) { return std::make_shared<RecordingSessions>("MultiplayerSystem"); });
    return true;
}();

}  // namespace

TEST(SceneTeardown, NamedSystemsGoInTheirOrderThenTheRestInReverseCreation) {
    ASSERT_TRUE(plugged);
    auto scene = Testing::makeScene();
    ends().clear();
    scene.reset();
    const std::vector<std::string> expected{"InternalFramesSystem", "ParticlesSystem",   "leaveAll",
                                            "MultiplayerSystem",    "WeatherSystem",     "BulletPhysicsResolver",
                                            "DebugRender",          "UserContextSystem", "TouchSystem",
                                            "GlyphLoader",          "UserInfoSystem"};
    EXPECT_EQ(ends(), expected);
}
