#pragma once
// The interface's named pictures and the size each is drawn at (design
// pixels; the "@2x" and "@3x" variants are drawn at that multiple).

#include <array>
#include <string_view>

namespace UiResources {

enum class Look {
    Icon,    // a dark grey mark on a transparent ground, for light grounds
    Art,     // an illustration, or a theme icon large on a soft round ground
    Light,   // a white mark, for dark grounds (the round buttons over the preview)
    Dark,    // a black mark, for light grounds
    Ringed,  // a dark grey mark ringed in white, for a mark laid on light and dark grounds
};

struct ImageSpec {
    std::string_view name;  // without ".png"
    int width;
    int height;
    Look look;
    int densest;  // the densest variant drawn: 2 or 3
    // What it shows: an icon of the theme by name ("edit-copy-symbolic"), a
    // picture of our own ("art:welcome.svg", under tools/ui-resources/art), or
    // "shadow:" for a soft drop shadow drawn here.
    std::string_view source;
};

inline constexpr std::array IMAGES = {
    // Status icons of the system toolbar: the coloured mark while a program reads
    // the camera, the one-ink outline otherwise, the lit mark for a shortcut.
    ImageSpec{"toolbar_logo_active", 22, 22, Look::Icon, 3, "art:logo.svg"},
    ImageSpec{"toolbar_logo_inactive_white", 22, 22, Look::Light, 3, "art:status.svg"},
    ImageSpec{"toolbar_logo_inactive_black", 22, 22, Look::Dark, 3, "art:status.svg"},
    ImageSpec{"toolbar_logo_highlighted", 22, 22, Look::Icon, 3, "art:logo_highlighted.svg"},
    // Buttons and marks.
    ImageSpec{"settings", 24, 24, Look::Light, 2, "emblem-system-symbolic"},
    ImageSpec{"favorites_empty", 24, 24, Look::Light, 2, "non-starred-symbolic"},
    ImageSpec{"favorites_full", 24, 24, Look::Light, 2, "starred-symbolic"},
    ImageSpec{"recents", 24, 24, Look::Light, 2, "document-open-recent-symbolic"},
    // On the white coach mark and banner card, the light close circles, and the banner's dark clip.
    ImageSpec{"close_shortcut", 16, 16, Look::Ringed, 2, "window-close-symbolic"},
    ImageSpec{"close_page", 24, 24, Look::Light, 2, "window-close-symbolic"},
    ImageSpec{"close_search", 16, 16, Look::Icon, 2, "edit-clear-symbolic"},
    ImageSpec{"search_icon", 16, 16, Look::Icon, 2, "edit-find-symbolic"},
    ImageSpec{"breadcrumbs_arrow_icon", 12, 12, Look::Icon, 2, "go-next-symbolic"},
    ImageSpec{"go_top", 40, 40, Look::Light, 2, "go-top-symbolic"},
    ImageSpec{"hotkey", 24, 24, Look::Light, 2, "input-keyboard-symbolic"},
    ImageSpec{"back_from_shortcuts", 24, 24, Look::Icon, 2, "go-previous-symbolic"},
    ImageSpec{"show_more_arrow", 12, 12, Look::Icon, 2, "pan-down-symbolic"},
    ImageSpec{"left_arrow_black", 24, 24, Look::Dark, 2, "go-previous-symbolic"},
    ImageSpec{"menu_icon", 24, 24, Look::Light, 2, "open-menu-symbolic"},
    ImageSpec{"fav_checked", 24, 24, Look::Icon, 2, "starred-symbolic"},
    ImageSpec{"fav_hovered", 24, 24, Look::Icon, 2, "semi-starred-symbolic"},
    ImageSpec{"fav_unchecked", 24, 24, Look::Icon, 2, "non-starred-symbolic"},
    ImageSpec{"copy", 20, 20, Look::Icon, 2, "edit-copy-symbolic"},
    ImageSpec{"copy_white", 20, 20, Look::Light, 2, "edit-copy-symbolic"},
    ImageSpec{"save_icon", 20, 20, Look::Icon, 2, "document-save-symbolic"},
    ImageSpec{"download_white", 20, 20, Look::Light, 2, "folder-download-symbolic"},
    ImageSpec{"report_icon", 20, 20, Look::Icon, 2, "dialog-warning-symbolic"},
    ImageSpec{"report_white", 20, 20, Look::Light, 2, "dialog-warning-symbolic"},
    // On the extended recorder's black and the code card's dark grey.
    ImageSpec{"extend_arrow", 12, 12, Look::Light, 2, "pan-end-symbolic"},
    ImageSpec{"dummy_quorcode", 160, 160, Look::Art, 2, "art:code.svg"},
    // Onboarding.
    ImageSpec{"welcome_page_art", 360, 240, Look::Art, 2, "art:welcome.svg"},
    ImageSpec{"logo_shadow", 120, 120, Look::Art, 2, "art:logo.svg"},
    ImageSpec{"connect_camera_art", 360, 240, Look::Art, 2, "art:connect_camera.svg"},
    ImageSpec{"onboarding_prev", 32, 32, Look::Icon, 2, "go-previous-symbolic"},
    ImageSpec{"onboarding_next", 32, 32, Look::Icon, 2, "go-next-symbolic"},
    ImageSpec{"onboarding_finish", 32, 32, Look::Icon, 2, "object-select-symbolic"},
    // Recorder and previewer.
    // White, at the size the recorder shows them: on its dark buttons and in the
    // 32 x 32 minimized recorder.
    ImageSpec{"record", 16, 16, Look::Light, 2, "camera-photo-symbolic"},
    ImageSpec{"record_video", 16, 16, Look::Light, 2, "camera-video-symbolic"},
    ImageSpec{"stop_record", 16, 16, Look::Light, 2, "media-playback-stop-symbolic"},
    ImageSpec{"expand_preview", 24, 24, Look::Light, 2, "view-fullscreen-symbolic"},
    ImageSpec{"delete_preview", 24, 24, Look::Light, 2, "user-trash-symbolic"},
    // On the dimmed picture of a video waiting to be saved.
    ImageSpec{"play_video", 48, 48, Look::Light, 2, "media-playback-start-symbolic"},
    ImageSpec{"back_from_previwer", 24, 24, Look::Light, 2, "go-previous-symbolic"},
    ImageSpec{"previewer_export", 24, 24, Look::Icon, 2, "document-send-symbolic"},
    // Messages and states.
    ImageSpec{"camera_error", 120, 120, Look::Art, 2, "camera-disabled-symbolic"},
    ImageSpec{"bad_connection", 120, 120, Look::Art, 2, "network-offline-symbolic"},
    ImageSpec{"lens_not_found", 120, 120, Look::Art, 2, "image-missing-symbolic"},
    ImageSpec{"new_lenses", 200, 120, Look::Art, 2, "emblem-favorite-symbolic"},
    ImageSpec{"favorites_placeholder", 200, 160, Look::Art, 2, "non-starred-symbolic"},
    ImageSpec{"square_shadow", 128, 128, Look::Art, 2, "shadow:"},
    // Beside the white "Remind me later" under the picture.
    ImageSpec{"remind_close_icon", 16, 16, Look::Light, 2, "window-close-symbolic"},
    ImageSpec{"warning", 20, 20, Look::Icon, 2, "dialog-warning-symbolic"},
    ImageSpec{"success_icon", 20, 20, Look::Icon, 2, "emblem-ok-symbolic"},
    ImageSpec{"hint", 20, 20, Look::Icon, 2, "dialog-information-symbolic"},
    ImageSpec{"question_mark", 20, 20, Look::Icon, 2, "dialog-question-symbolic"},
    ImageSpec{"update_logo", 96, 96, Look::Art, 2, "software-update-available-symbolic"},
    ImageSpec{"download_successful", 96, 96, Look::Art, 2, "emblem-ok-symbolic"},
    // Settings and editors.
    ImageSpec{"guides_icon", 24, 24, Look::Icon, 2, "help-browser-symbolic"},
    ImageSpec{"check_icon", 16, 16, Look::Icon, 2, "object-select-symbolic"},
    ImageSpec{"need_help", 24, 24, Look::Icon, 2, "help-faq-symbolic"},
    ImageSpec{"studio_logo_26x26", 26, 26, Look::Icon, 2, "applications-graphics-symbolic"},
    ImageSpec{"checkbox_on", 16, 16, Look::Icon, 2, "checkbox-checked-symbolic"},
    ImageSpec{"checkbox_off", 16, 16, Look::Icon, 2, "checkbox-symbolic"},
    ImageSpec{"checkbox_hover", 16, 16, Look::Icon, 2, "checkbox-mixed-symbolic"},
    ImageSpec{"checkbox_indicator", 16, 16, Look::Icon, 2, "pan-down-symbolic"},
    // On the round button's veil over the white settings page.
    ImageSpec{"delete", 20, 20, Look::Icon, 2, "edit-delete-symbolic"},
    ImageSpec{"edit_trigger", 20, 20, Look::Icon, 2, "document-edit-symbolic"},
    ImageSpec{"edit_gray_26x26", 26, 26, Look::Icon, 2, "document-edit-symbolic"},
    ImageSpec{"delete_gray_26x26", 26, 26, Look::Icon, 2, "edit-delete-symbolic"},
    ImageSpec{"dismiss_trigger_editor", 16, 16, Look::Light, 2, "window-close-symbolic"},
    // Kept with the interface's pictures though nothing draws it.
    ImageSpec{"watermark", 200, 60, Look::Art, 1, "art:watermark.svg"},
};

// The animations of the how-to-use page and the onboarding.
inline constexpr std::array<std::string_view, 3> ANIMATIONS = {"how_to_use", "using_lenses", "subscription_lenses"};

}  // namespace UiResources
