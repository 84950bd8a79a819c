#pragma once
// The host interface controls a lens can drive, the actions on them and the system
// interface elements whose size a lens can ask for.

#include <cstdint>

namespace BV {

enum class InterfaceControl : int32_t {
    ToggleCameraButton = 0,
    ImagePicker = 1,
    Hint = 2,
    Modal = 3,
    LinkAvatoonCallToAction = 4,
    QuorButton = 5,
    PlayButton = 6,
    All = 7,
    ExitFullScreenButton = 8,
    KeepboxButton = 9,
    LensAttachmentButton = 10,
};

enum class InterfaceAction : int32_t {
    EnableHighlight = 0,
    DisableHighlight = 1,
    Trigger = 2,
    Show = 3,
    Hide = 4,
};

enum class SystemInterfaceElement : int32_t {
    SoftNavigationBar = 0,
};

}  // namespace BV
