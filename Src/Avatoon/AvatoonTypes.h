#pragma once
// The avatar sticker kinds a lens can show and what the host reported about
// their availability.

#include <cstdint>

namespace BV::Avatoon {

enum class StickerType : std::int32_t { CurrentUserAvatoon = 0, FriendAvatoon = 1, Duotoon = 2, SharedAvatoon = 3 };

enum class AvatoonStatus : std::int32_t { Undefined = 0, NotAvailable = 1, Available = 2 };

namespace Constants {
inline constexpr int STICKER_TYPE_COUNT = 4;
}

}  // namespace BV::Avatoon
