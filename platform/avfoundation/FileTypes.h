// File types of media files, as uniform type identifiers (AVFileType).
#pragma once

namespace Platform::AV::FileType {

// Compare these as text, not by pointer: a hint such as the one AudioPlayer takes is a std::string
// with storage of its own. Being inline, each constant is one object shared by the source files
// that include this header.
inline constexpr const char* MPEG_LAYER_3 = "public.mp3";
inline constexpr const char* WAVE = "com.microsoft.waveform-audio";
inline constexpr const char* APPLE_M4A = "com.apple.m4a-audio";
inline constexpr const char* MPEG4 = "public.mpeg-4";
inline constexpr const char* GPP_3 = "public.3gpp";
inline constexpr const char* GPP2_3 = "public.3gpp2";
inline constexpr const char* CORE_AUDIO_FORMAT = "com.apple.coreaudio-format";
inline constexpr const char* AIFC = "public.aifc-audio";
inline constexpr const char* AIFF = "public.aiff-audio";
inline constexpr const char* SUN_AU = "public.au-audio";
inline constexpr const char* ENHANCED_AC3 = "public.enhanced-ac3-audio";
inline constexpr const char* AC3 = "public.ac3-audio";
inline constexpr const char* AMR = "org.3gpp.adaptive-multi-rate-audio";

}  // namespace Platform::AV::FileType
