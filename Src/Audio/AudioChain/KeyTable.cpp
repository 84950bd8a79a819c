#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Src/Audio/AudioChain/AudioChainMain.h"

namespace BV::AudioChain {

namespace {
struct Group {
    int group;
    std::vector<std::pair<int, const char*>> keys;
};

std::unordered_map<std::string, int> buildKeyTable() {
    const std::vector<Group> groups{
        {0,
         {{1, "AC_ACTIVE"},
          {2, "AC_MUTE"},
          {3, "AC_IN_GAIN"},
          {4, "AC_OUT_GAIN"},
          {5, "AC_LEVEL_ATTACK"},
          {6, "AC_LEVEL_RELEASE"},
          {7, "AC_RMS_ATTACK"},
          {8, "AC_RMS_RELEASE"},
          {9, "STATE_AC_LEVEL"},
          {10, "STATE_AC_RMS"},
          {11, "AC_REF_ACTIVE"},
          {12, "AC_REF_MIX"},
          {13, "AC_REF_LEVEL"},
          {240, "MULTI_EQ_BAND_MASK"},
          {15, "MULTI_EQ_BAND_PARAM_MASK"}}},
        {1, {{1, "VIBRATO_ACTIVE"}, {2, "VIBRATO_WIDTH"}, {3, "VIBRATO_LFO_FREQ"}}},
        {2,
         {{1, "DELAY_LINE_PITCH_ACTIVE"},
          {2, "DELAY_LINE_PITCH_WIDTH"},
          {3, "DELAY_LINE_PITCH_LFO_FREQ"},
          {4, "DELAY_LINE_PITCH_FACTOR_SEM"}}},
        {3,
         {{1, "ECHO_ACTIVE"},
          {2, "ECHO_DELAY"},
          {3, "ECHO_MIX_DRY_WET"},
          {4, "ECHO_FEEDBACK"},
          {5, "ECHO_LP_HP_ACTIVE"},
          {6, "ECHO_LP_CUTOFF"},
          {7, "ECHO_HP_CUTOFF"}}},
        {4,
         {{1, "FLANGER_ACTIVE"},
          {2, "FLANGER_WIDTH"},
          {3, "FLANGER_LFO_FREQ"},
          {4, "FLANGER_FEEDBACK"},
          {5, "FLANGER_MIX_DRY_WET"},
          {6, "FLANGER_LFO_TYPE"}}},
        {5,
         {{1, "PHASER_ACTIVE"},
          {2, "PHASER_WIDTH"},
          {3, "PHASER_LFO_FREQ"},
          {4, "PHASER_FEEDBACK"},
          {5, "PHASER_MIX_DRY_WET"},
          {6, "PHASER_LFO_TYPE"},
          {7, "PHASER_NUM_ALL_PASS"}}},
        {6, {{1, "MULTI_EQ_ACTIVE"}, {2, "MULTI_EQ_PRE_AMP"}, {3, "MULTI_EQ_EQ_TYPE"}}},
        {7,
         {{1, "CHORUS_ACTIVE"},
          {2, "CHORUS_DELAY"},
          {3, "CHORUS_WIDTH"},
          {4, "CHORUS_LFO_FREQ"},
          {5, "CHORUS_NUM_TAPS"},
          {6, "CHORUS_MIX_DRY_WET"},
          {7, "CHORUS_LFO_TYPE"},
          {8, "CHORUS_FEEDBACK"}}},
        {8,
         {{1, "RING_MODULATOR_ACTIVE"},
          {2, "RING_MODULATOR_LFO_FREQ"},
          {3, "RING_MODULATOR_LPF_CUTOFF_FREQ"},
          {4, "RING_MODULATOR_MIX_DRY_WET"}}},
        {9,
         {{1, "NOISE_GATE_ACTIVE"},
          {2, "NOISE_GATE_THRESHOLD"},
          {3, "NOISE_GATE_ENV_ATT"},
          {4, "NOISE_GATE_ENV_REL"},
          {5, "NOISE_GATE_GAIN_ATT"},
          {6, "NOISE_GATE_GAIN_REL"}}},
        {10,
         {{1, "COMPRESSOR_ACTIVE"},
          {2, "COMPRESSOR_THRESHOLD"},
          {3, "COMPRESSOR_RATIO"},
          {4, "COMPRESSOR_KNEE"},
          {5, "COMPRESSOR_MAKE_UP"},
          {6, "COMPRESSOR_ATT"},
          {7, "COMPRESSOR_REL"}}},
        {11,
         {{1, "DISTORTION_ACTIVE"},
          {2, "DISTORTION_DRIVE"},
          {3, "DISTORTION_DIST_TYPE"},
          {4, "DISTORTION_LEVEL"},
          {5, "DISTORTION_MIX_DRY_WET"}}},
        {12,
         {{1, "LIMITER_ACTIVE"},
          {2, "LIMITER_THRESHOLD"},
          {3, "LIMITER_ATT"},
          {4, "LIMITER_REL"},
          {5, "LIMITER_LEVEL"}}},
        {13,
         {{1, "MOORE_REVERB_PRE_DELAY"},
          {2, "MOORE_REVERB_ACTIVE"},
          {3, "MOORE_REVERB_ROOM_SIZE"},
          {4, "MOORE_REVERB_DECAY"},
          {5, "MOORE_REVERB_DAMPING"},
          {6, "MOORE_REVERB_MIX_DRY_WET"},
          {7, "MOORE_REVERB_LP_CUTOFF"},
          {8, "MOORE_REVERB_HP_CUTOFF"},
          {9, "MOORE_REVERB_LEVEL"}}},
        {14,
         {{1, "PHASE_VOCODER_ACTIVE"},
          {2, "PHASE_VOCODER_FRAME_SIZE"},
          {3, "PHASE_VOCODER_OVERLAP"},
          {4, "PHASE_VOCODER_MODE"},
          {5, "PHASE_VOCODER_MIX_DRY_WET"},
          {6, "PHASE_VOCODER_PITCH_FACTOR"},
          {7, "PHASE_VOCODER_NOISE_THRESHOLD"},
          {8, "PHASE_VOCODER_DENOISE_ACTIVE"},
          {9, "PARAM_ID_PHASE_VOCODER_FORMANT_SHIFT_ACTIVE"},
          {10, "PARAM_ID_PHASE_VOCODER_FORMANT_FACTOR"},
          {0x101, "PHASE_VOC_PITCH_CORR_ACTIVE"},
          {0x102, "PHASE_VOC_PITCH_CORR_KEY"},
          {0x103, "PHASE_VOC_PITCH_CORR_SCALE"},
          {0x104, "PHASE_VOC_PITCH_CORR_NOTES_MASK_ON"},
          {0x105, "PHASE_VOC_PITCH_CORR_NOTES_MASK_BP"},
          {0x106, "PHASE_VOC_PITCH_CORR_DET_FREQ_MIN"},
          {0x107, "PHASE_VOC_PITCH_CORR_DET_FREQ_MAX"},
          {0x108, "PHASE_VOC_PITCH_CORR_DET_THRESHOLD"},
          {0x109, "PHASE_VOC_PITCH_CORR_SCL_RANGE"},
          {0x10A, "PHASE_VOC_PITCH_CORR_SCL_AMOUNT"},
          {0x10B, "PHASE_VOC_PITCH_CORR_SCL_ATTACK"},
          {0x10C, "PHASE_VOC_PITCH_CORR_SCL_RELEASE"},
          {0x10D, "PHASE_VOC_PITCH_CORR_SCALE_SETTER_TYPE"},
          {0x10E, "PHASE_VOC_PITCH_CORR_SCALE_EXTD_ACTIVE"},
          {0x10F, "PHASE_VOC_PITCH_CORR_DET_MEDIAN_ACTIVE"},
          {0x110, "PHASE_VOC_PITCH_CORR_SCALE_HOLD_TIME"},
          {0x111, "PHASE_VOC_PITCH_CORR_SCALE_OSC_FACTOR"},
          {0x112, "PHASE_VOC_PITCH_CORR_SCALE_EXT_FACTOR"}}},
        {15,
         {{1, "NOISE_REDUCTION_ACTIVE"},
          {2, "NOISE_REDUCTION_MODE"},
          {3, "NOISE_REDUCTION_POST_FILTER_SCALING_FACTOR"},
          {4, "NOISE_REDUCTION_POST_FILTER_THRESHOLD"},
          {5, "NOISE_REDUCTION_APRIORI_SNR_MIN"},
          {7, "NOISE_REDUCTION_APOSTERIORI_SNR_MAX"},
          {8, "VAD_ACTIVE"},
          {9, "VAD_SPEECH_SILENCE_PROBABILITY"},
          {10, "VAD_SILENCE_SPEECH_PROBABILITY"},
          {11, "VAD_SPEECH_PRESENCE_PROBABILITY"},
          {12, "NOISE_REDUCTION_NOISE_LEVEL"},
          {13, "PARAM_ID_VAD_SMOOTH_FACTOR"},
          {14, "NOISE_REDUCTION_AMOUNT"},
          {15, "STATE_NOISE_REDUCTION_SPEECH_LEVEL"},
          {16, "NOISE_REDUCTION_SPEECH_LEVEL_TIME"}}},
        {16,
         {{1, "PEAK_LIMITER_ACTIVE"},
          {2, "PEAK_LIMITER_THRESHOLD"},
          {3, "PEAK_LIMITER_REL"},
          {4, "PEAK_LIMITER_LEVEL"}}},
        {32,
         {{1, "CHANNEL_VOCODER_ACTIVE"},
          {2, "CHANNEL_VOCODER_FRAME_SIZE"},
          {3, "CHANNEL_VOCODER_MOD_LEVEL"},
          {4, "CHANNEL_VOCODER_CAR_LEVEL"},
          {5, "CHANNEL_VOCODER_NOISE_LEVEL"},
          {6, "CHANNEL_VOCODER_MOD_HP_FREQ"},
          {7, "CHANNEL_VOCODER_CAR_LP_FREQ"},
          {8, "CHANNEL_VOCODER_NOISE_HP_FREQ"},
          {9, "CHANNEL_VOCODER_NUM_BANDS"},
          {10, "CHANNEL_VOCODER_THRESHOLD"},
          {11, "CHANNEL_VOCODER_AMOUNT"},
          {12, "CHANNEL_VOCODER_MIX"},
          {13, "CHANNEL_VOCODER_MODE"}}},
    };
    std::unordered_map<std::string, int> table;
    for (const auto& group : groups)
        for (const auto& [number, name] : group.keys)
            table.emplace(name, group.group * 65536 + number);
    // The equaliser's bands: a base in group 0, five parameters in group 6.
    static constexpr const char* BAND_PARAMETERS[] = {"_ACTIVE", "_FILT_TYPE", "_FREQ", "_GAIN", "_Q"};
    for (int band = 0; band < 10; ++band) {
        const std::string base = "MULTI_EQ_BAND" + std::to_string(band);
        table.emplace(base, 16 * (band + 1));
        for (int p = 0; p < 5; ++p)
            table.emplace(base + BAND_PARAMETERS[p], 6 * 65536 + 16 * (band + 1) + p + 1);
    }
    return table;
}
}  // namespace

const std::unordered_map<std::string, int>& AudioChainMain::strToIntKeyMap() {
    static const std::unordered_map<std::string, int> TABLE = buildKeyTable();
    return TABLE;
}

}  // namespace BV::AudioChain
