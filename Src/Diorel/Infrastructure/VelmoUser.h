#pragma once
// People as lenses learn of them: the current user or one of the user's friends, with
// what is known of the friendship, the birthday and the zodiac sign, and the avatar ids
// that avatar requests need. Plain data built by native code from what the host
// supplies; scripts read them and hand them back, never create or change them.

#include <cstdint>
#include <optional>
#include <string>

#include "Src/Common/DateTime.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Infrastructure {

// Alphabetical, not the calendar's order. The lens schema numbers the same signs from 1
// (0 there is "Invalid").
enum class Zodiac : std::int8_t {
    Aquarius = 0,
    Aries = 1,
    Cancer = 2,
    Capricorn = 3,
    Gemini = 4,
    Leo = 5,
    Libra = 6,
    Pisces = 7,
    Sagittarius = 8,
    Scorpio = 9,
    Taurus = 10,
    Virgo = 11,
};

// Unchecked: a month outside 1-12 is shown as it is.
struct VelmoUserBirthday {
    std::int32_t day = 0;
    std::int32_t month = 0;  // January is 1
    std::optional<std::int32_t> year;

    std::int32_t getDay() const { return day; }
    std::int32_t getMonth() const { return month; }
    const std::optional<std::int32_t>& getYear() const { return year; }
    static void bindScript(Scripting::Binder& binder);
};

struct VelmoFriendUserInfo {
    std::optional<std::int32_t> streak;
    std::optional<DateTime> friendshipStart;
    std::optional<DateTime> lastInteraction;

    const std::optional<std::int32_t>& getStreak() const { return streak; }
    const std::optional<DateTime>& getFriendshipStartTime() const { return friendshipStart; }
    const std::optional<DateTime>& getLastInteractionTime() const { return lastInteraction; }
    static void bindScript(Scripting::Binder& binder);
};

// Native only.
struct VelmoAvatoonUserInfo {
    std::optional<std::string> avatarId;
    std::optional<std::string> selfieId;
};

class VelmoUser : public ScriptObject {
public:
    VelmoUser(const std::string& userId, const std::string& userName, const std::optional<std::string>& displayName,
              const std::optional<VelmoFriendUserInfo>& friendInfo,
              const std::optional<VelmoAvatoonUserInfo>& avatoonInfo, const std::optional<VelmoUserBirthday>& birthday,
              const std::optional<Zodiac>& zodiac);
    ~VelmoUser() override;

    const std::string& getUserId() const { return userId_; }
    const std::string& getUsername() const { return userName_; }
    const std::optional<std::string>& getDisplayname() const { return displayName_; }
    const std::optional<VelmoFriendUserInfo>& getFriendUserInfo() const { return friendInfo_; }
    const std::optional<VelmoAvatoonUserInfo>& getAvatoonUserInfo() const { return avatoonInfo_; }
    // The user context system fills it in for the current user once the host has it.
    void setAvatoonUserInfo(const std::optional<VelmoAvatoonUserInfo>& info) { avatoonInfo_ = info; }
    const std::optional<VelmoUserBirthday>& getBirthday() const { return birthday_; }
    const std::optional<Zodiac>& getZodiac() const { return zodiac_; }

    // Both avatar ids present and not empty.
    bool hasAvatoon() const;
    // The person the lens's launch data names (its user record's id, byte for byte; an
    // empty id without a record); false without a scene, lens or launch data.
    bool isCurrentUser(const Scene* scene) const;

    // "VelmoFriendUserInfo", "VelmoUserBirthday", the enumeration "Zodiac" and
    // "VelmoUser", every member at level 25 and read-only.
    static void bindScript(Scripting::Binder& binder);

private:
    std::string userId_;
    std::string userName_;
    std::optional<std::string> displayName_;
    std::optional<VelmoFriendUserInfo> friendInfo_;
    std::optional<VelmoAvatoonUserInfo> avatoonInfo_;
    std::optional<VelmoUserBirthday> birthday_;
    std::optional<Zodiac> zodiac_;
};

}  // namespace BV::Diorel::Infrastructure
