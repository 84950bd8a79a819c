#pragma once
// The interface's named pictures and the size each is drawn at (design
// pixels; the "@2x" and "@3x" variants are drawn at that multiple).

#include <array>
#include <string_view>

namespace UiResources {

enum class Look {
    Icon,   // a mark on a transparent ground
    Art,    // a framed illustration with its name
    Light,  // a white mark, for dark grounds
    Dark,   // a black mark, for light grounds
};

struct ImageSpec {
    std::string_view name;  // without ".png"
    int width;
    int height;
    Look look;
    int densest;  // the densest variant drawn: 2 or 3
};

inline constexpr std::array IMAGES = {
    // Status icons of the system toolbar.
    ImageSpec{"toolbar_logo_active", 22, 22, Look::Icon, 3},
    ImageSpec{"toolbar_logo_inactive_white", 22, 22, Look::Light, 3},
    ImageSpec{"toolbar_logo_inactive_black", 22, 22, Look::Dark, 3},
    ImageSpec{"toolbar_logo_highlighted", 22, 22, Look::Icon, 3},
    // Buttons and marks.
    ImageSpec{"settings", 24, 24, Look::Icon, 2},
    ImageSpec{"favorites_empty", 24, 24, Look::Icon, 2},
    ImageSpec{"favorites_full", 24, 24, Look::Icon, 2},
    ImageSpec{"recents", 24, 24, Look::Icon, 2},
    ImageSpec{"close_shortcut", 16, 16, Look::Icon, 2},
    ImageSpec{"close_page", 24, 24, Look::Icon, 2},
    ImageSpec{"close_search", 16, 16, Look::Icon, 2},
    ImageSpec{"search_icon", 16, 16, Look::Icon, 2},
    ImageSpec{"breadcrumbs_arrow_icon", 12, 12, Look::Icon, 2},
    ImageSpec{"go_top", 40, 40, Look::Icon, 2},
    ImageSpec{"hotkey", 24, 24, Look::Icon, 2},
    ImageSpec{"back_from_shortcuts", 24, 24, Look::Icon, 2},
    ImageSpec{"show_more_arrow", 12, 12, Look::Icon, 2},
    ImageSpec{"left_arrow_black", 24, 24, Look::Dark, 2},
    ImageSpec{"menu_icon", 24, 24, Look::Icon, 2},
    ImageSpec{"fav_checked", 24, 24, Look::Icon, 2},
    ImageSpec{"fav_hovered", 24, 24, Look::Icon, 2},
    ImageSpec{"fav_unchecked", 24, 24, Look::Icon, 2},
    ImageSpec{"copy", 20, 20, Look::Icon, 2},
    ImageSpec{"copy_white", 20, 20, Look::Light, 2},
    ImageSpec{"save_icon", 20, 20, Look::Icon, 2},
    ImageSpec{"download_white", 20, 20, Look::Light, 2},
    ImageSpec{"report_icon", 20, 20, Look::Icon, 2},
    ImageSpec{"report_white", 20, 20, Look::Light, 2},
    ImageSpec{"extend_arrow", 12, 12, Look::Icon, 2},
    ImageSpec{"dummy_quorcode", 160, 160, Look::Art, 2},
    // Onboarding.
    ImageSpec{"welcome_page_art", 360, 240, Look::Art, 2},
    ImageSpec{"logo_shadow", 120, 120, Look::Art, 2},
    ImageSpec{"connect_camera_art", 360, 240, Look::Art, 2},
    ImageSpec{"onboarding_prev", 32, 32, Look::Icon, 2},
    ImageSpec{"onboarding_next", 32, 32, Look::Icon, 2},
    ImageSpec{"onboarding_finish", 32, 32, Look::Icon, 2},
    // Recorder and previewer.
    ImageSpec{"record", 56, 56, Look::Icon, 2},
    ImageSpec{"record_video", 56, 56, Look::Icon, 2},
    ImageSpec{"stop_record", 56, 56, Look::Icon, 2},
    ImageSpec{"expand_preview", 24, 24, Look::Icon, 2},
    ImageSpec{"delete_preview", 24, 24, Look::Icon, 2},
    ImageSpec{"play_video", 48, 48, Look::Icon, 2},
    ImageSpec{"back_from_previwer", 24, 24, Look::Icon, 2},
    ImageSpec{"previewer_export", 24, 24, Look::Icon, 2},
    // Messages and states.
    ImageSpec{"camera_error", 120, 120, Look::Art, 2},
    ImageSpec{"bad_connection", 120, 120, Look::Art, 2},
    ImageSpec{"lens_not_found", 120, 120, Look::Art, 2},
    ImageSpec{"new_lenses", 200, 120, Look::Art, 2},
    ImageSpec{"favorites_placeholder", 200, 160, Look::Art, 2},
    ImageSpec{"square_shadow", 128, 128, Look::Art, 2},
    ImageSpec{"remind_close_icon", 16, 16, Look::Icon, 2},
    ImageSpec{"warning", 20, 20, Look::Icon, 2},
    ImageSpec{"success_icon", 20, 20, Look::Icon, 2},
    ImageSpec{"hint", 20, 20, Look::Icon, 2},
    ImageSpec{"question_mark", 20, 20, Look::Icon, 2},
    ImageSpec{"update_logo", 96, 96, Look::Art, 2},
    ImageSpec{"download_successful", 96, 96, Look::Art, 2},
    // Settings and editors.
    ImageSpec{"guides_icon", 24, 24, Look::Icon, 2},
    ImageSpec{"check_icon", 16, 16, Look::Icon, 2},
    ImageSpec{"need_help", 48, 48, Look::Icon, 2},
    ImageSpec{"studio_logo_26x26", 26, 26, Look::Icon, 2},
    ImageSpec{"checkbox_on", 16, 16, Look::Icon, 2},
    ImageSpec{"checkbox_off", 16, 16, Look::Icon, 2},
    ImageSpec{"checkbox_hover", 16, 16, Look::Icon, 2},
    ImageSpec{"checkbox_indicator", 16, 16, Look::Icon, 2},
    ImageSpec{"delete", 20, 20, Look::Icon, 2},
    ImageSpec{"edit_trigger", 20, 20, Look::Icon, 2},
    ImageSpec{"edit_gray_26x26", 26, 26, Look::Icon, 2},
    ImageSpec{"delete_gray_26x26", 26, 26, Look::Icon, 2},
    ImageSpec{"dismiss_trigger_editor", 16, 16, Look::Icon, 2},
    // Kept with the interface's pictures though nothing draws it.
    ImageSpec{"watermark", 200, 60, Look::Art, 1},
};

// The animations of the how-to-use page and the onboarding.
inline constexpr std::array<std::string_view, 3> ANIMATIONS = {"how_to_use", "using_lenses", "subscription_lenses"};

}  // namespace UiResources
