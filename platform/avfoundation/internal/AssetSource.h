// The demuxer of one reader of an asset (private to this folder): a file
// opened by libavformat itself, or bytes read through a custom AVIOContext
// from the resource loader's delegate or from memory.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/avfoundation/Asset.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace Platform::AV {

struct Asset::Source {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    // Resource-loader state (custom URLs only).
    std::weak_ptr<ResourceLoaderDelegate> delegate;
    Dispatch::QueuePtr queue;
    LoadingRequest::ContentInformation information;
    std::int64_t position = 0;
    // In-memory bytes (data assets only), kept alive by the owner.
    std::shared_ptr<const void> owner;
    const std::uint8_t* bytes = nullptr;

    ~Source() {
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // Asks for [offset, offset + length) into `target`; the count given, or -1.
    std::int64_t request(std::int64_t offset, std::int64_t length, std::uint8_t* target) {
        if (bytes) {
            const std::int64_t count = std::min(length, information.contentLength - offset);
            if (offset < 0 || count < 0)
                return -1;
            std::memcpy(target, bytes + offset, static_cast<std::size_t>(count));
            return count;
        }
        auto strong = delegate.lock();
        if (!strong)
            return -1;
        LoadingRequest loading(information, offset, length, target);
        bool took = false;
        auto ask = [&] { took = strong->shouldWaitForLoadingOfRequestedResource(loading); };
        if (queue)
            queue->sync(ask);
        else
            ask();
        if (!took || !loading.error().empty())
            return -1;
        return loading.respondedLength();
    }

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<Source*>(opaque);
        const std::int64_t total = self->information.contentLength;
        if (self->position >= total)
            return AVERROR_EOF;
        const std::int64_t length = std::min<std::int64_t>(size, total - self->position);
        const std::int64_t got = self->request(self->position, length, buffer);
        if (got <= 0)
            return AVERROR(EIO);
        self->position += got;
        return static_cast<int>(got);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<Source*>(opaque);
        const std::int64_t total = self->information.contentLength;
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return total;
            case SEEK_SET: break;
            case SEEK_CUR: offset += self->position; break;
            case SEEK_END: offset += total; break;
            default: return -1;
        }
        if (offset < 0 || offset > total)
            return -1;
        self->position = offset;
        return offset;
    }
};

}  // namespace Platform::AV
