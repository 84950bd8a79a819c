// The order in which a scene lets go of its systems: the named ones in a fixed order (a
// session system leaving its sessions just before it goes), then the rest in reverse order
// of creation; and where among its systems it makes its own members. Systems that record
// their making and their end stand in for some of the table's entries.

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

// Per recorded system made: whether the scene had its asset manager and its serialization
// system by then.
struct Made {
    std::string name;
    bool assetManager;
    bool serializationSystem;
    bool operator==(const Made&) const = default;
};
std::vector<Made>& made() {
    static std::vector<Made> log;
    return log;
}

const bool plugged = [] {
    for (std::string_view name : RECORDED)
        registerSceneSystem(name, [name](Scene& scene) {
            made().push_back(
                {std::string(name), scene.getAssetManager() != nullptr, scene.getSerializationSystem() != nullptr});
            return std::make_shared<Recording>(name);
        });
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

// The asset manager comes right after the debug render, the serialization system between
// the emoji system and the glyph loader.
TEST(SceneMaking, TheScenesOwnMembersAreMadeInTheirPlacesAmongItsSystems) {
    ASSERT_TRUE(plugged);
    made().clear();
    auto scene = Testing::makeScene();
    const std::vector<Made> expected{
        {"DebugRender", false, false},     {"BulletPhysicsResolver", true, false}, {"UserInfoSystem", true, false},
        {"ParticlesSystem", true, false},  {"InternalFramesSystem", true, true},   {"GlyphLoader", true, true},
        {"UserContextSystem", true, true}, {"WeatherSystem", true, true},          {"TouchSystem", true, true}};
    EXPECT_EQ(made(), expected);
}
