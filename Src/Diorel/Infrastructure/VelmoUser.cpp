/*
 * Holds what a lens may know about one user, with absent details kept as empty optionals, and
 * binds it read-only for scripts. The values are set once in the constructor; hasAvatoon and
 * isCurrentUser are worked out on each call, the latter against the lens's launch data. Binding
 * the user class also binds the friend and birthday types and the Zodiac names that its properties
 * use.
 */
#include "Src/Diorel/Infrastructure/VelmoUser.h"

#include <array>
#include <string_view>
#include <utility>

#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "lenses/launchdata.pb.h"

namespace BV::Diorel::Infrastructure {

namespace {
// The numbers come from the enum, not from the position in this table, so the alphabetical order
// carries no meaning. The size must follow the entries: with 12 declared and 11 listed, the last
// pair would silently be an empty name with value zero.
constexpr std::array<std::pair<std::string_view, Zodiac>, 12> ZODIAC_NAMES{{
    {"Aquarius", Zodiac::Aquarius},
    {"Aries", Zodiac::Aries},
    {"Cancer", Zodiac::Cancer},
    {"Capricorn", Zodiac::Capricorn},
    {"Gemini", Zodiac::Gemini},
    {"Leo", Zodiac::Leo},
    {"Libra", Zodiac::Libra},
    {"Pisces", Zodiac::Pisces},
    {"Sagittarius", Zodiac::Sagittarius},
    {"Scorpio", Zodiac::Scorpio},
    {"Taurus", Zodiac::Taurus},
    {"Virgo", Zodiac::Virgo},
}};

// Scripts get the same integer that the Zodiac scope publishes, so the two can be compared
// directly; an unknown sign stays empty instead of becoming a number.
std::optional<std::int32_t> zodiacValue(const std::optional<Zodiac>& zodiac) {
    return zodiac ? std::optional<std::int32_t>(static_cast<std::int32_t>(*zodiac)) : std::nullopt;
}
}  // namespace

void VelmoUserBirthday::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using Self = VelmoUserBirthday;
    binder.beginClass<Self>("VelmoUserBirthday", INTERNAL);
    binder.addReadOnlyProperty([](Self& b) { return b.getDay(); }, "day", INTERNAL);
    binder.addReadOnlyProperty([](Self& b) { return b.getMonth(); }, "month", INTERNAL);
    binder.addReadOnlyProperty([](Self& b) { return b.getYear(); }, "year", INTERNAL);
    binder.endClass();
}

void VelmoFriendUserInfo::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using Self = VelmoFriendUserInfo;
    binder.beginClass<Self>("VelmoFriendUserInfo", INTERNAL);
    binder.addReadOnlyProperty([](Self& f) { return f.getFriendshipStartTime(); }, "friendshipStart", INTERNAL);
    binder.addReadOnlyProperty([](Self& f) { return f.getLastInteractionTime(); }, "lastInteractionTime", INTERNAL);
    binder.addReadOnlyProperty([](Self& f) { return f.getStreak(); }, "streak", INTERNAL);
    binder.endClass();
}

VelmoUser::VelmoUser(const std::string& userId, const std::string& userName,
                     const std::optional<std::string>& displayName,
                     const std::optional<VelmoFriendUserInfo>& friendInfo,
                     const std::optional<VelmoAvatoonUserInfo>& avatoonInfo,
                     const std::optional<VelmoUserBirthday>& birthday, const std::optional<Zodiac>& zodiac)
    : userId_(userId),
      userName_(userName),
      displayName_(displayName),
      friendInfo_(friendInfo),
      avatoonInfo_(avatoonInfo),
      birthday_(birthday),
      zodiac_(zodiac) {}

VelmoUser::~VelmoUser() = default;

// Both ids must be present and non-empty: an avatar id with an empty selfie id gives false. The
// presence tests come first because reading an empty optional is undefined.
bool VelmoUser::hasAvatoon() const {
    return avatoonInfo_ && avatoonInfo_->avatarId && avatoonInfo_->selfieId && !avatoonInfo_->avatarId->empty() &&
           !avatoonInfo_->selfieId->empty();
}

// Answers false when there is no scene, lens or launch data to compare with, so false can also
// mean that the current user is not known.
bool VelmoUser::isCurrentUser(const Scene* scene) const {
    if (!scene)
        return false;
    const std::shared_ptr<LensContext>& lens = servicesOf(scene)->getLensContext();
    if (!lens || !lens->launchMetadata)
        return false;
    // Without a user record the launch data names the empty id.
    return userId_ == lens->launchMetadata->user_data().user_id();
}

void VelmoUser::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    // One test guards everything below, so where internal members are not admitted, the helper
    // types and the Zodiac scope are left out too.
    if (!binder.admitsMember(INTERNAL))
        return;
    VelmoFriendUserInfo::bindScript(binder);
    VelmoUserBirthday::bindScript(binder);
    binder.beginScope("Zodiac", INTERNAL);
    for (const auto& [name, value] : ZODIAC_NAMES)
        binder.addEnumValue(std::string(name), static_cast<std::int32_t>(value), INTERNAL);
    binder.endScope();
    using Self = VelmoUser;
    binder.beginClass<Self, ScriptObject>("VelmoUser", INTERNAL);
    binder.addReadOnlyProperty([](Self& u) { return u.getDisplayname(); }, "displayName", INTERNAL);
    binder.addReadOnlyProperty([](Self& u) { return u.getUsername(); }, "userName", INTERNAL);
    binder.addReadOnlyProperty([](Self& u) { return u.getFriendUserInfo(); }, "friendInfo", INTERNAL);
    // Scripts learn only whether there is an avatoon; neither its ids nor the user id are bound on
    // this class.
    binder.addReadOnlyProperty([](Self& u) { return u.hasAvatoon(); }, "hasAvatoon", INTERNAL);
    binder.addReadOnlyProperty([](Self& u) { return u.getBirthday(); }, "birthday", INTERNAL);
    binder.addReadOnlyProperty([](Self& u) { return zodiacValue(u.getZodiac()); }, "zodiac", INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure
