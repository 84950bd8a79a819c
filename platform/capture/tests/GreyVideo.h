#pragma once
// Videos made by the tests themselves: solid-colour frames (grey levels 40, 80,
// 120, ...), the container following the name's extension.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <string>

namespace Platform::Capture::Testing {

// FFmpeg's lossless FFV1 in 4:4:4 by default, so decoded frames compare exactly;
// another codec is given 4:2:0 frames. `muxerOptions`: the muxer's, as
// "key=value:key=value".
void writeGreyVideo(const std::string& path, int frames, int width, int height, AVCodecID codecId = AV_CODEC_ID_FFV1,
                    const std::string& muxerOptions = {});

}  // namespace Platform::Capture::Testing
