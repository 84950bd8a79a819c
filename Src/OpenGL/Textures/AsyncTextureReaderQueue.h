#pragma once
// Containers that keep several asynchronous texture reads in flight:
//   AsyncTextureReaderQueue - readers taken in turn, results strictly in start
//     order, optionally warmed up (the first reads are finished repeatedly
//     until every reader has been started once);
//   AsyncTextureReaderPool - readers serving a queue of requests, finished
//     when ready, forced, or after a 0.5 s budget.

#include "Src/Common/Base/Callable.h"
#include "Src/OpenGL/Textures/AsyncTextureReader.h"

#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace BV {

class AsyncTextureReaderQueue {
public:
    using Factory = Common::Callable<std::unique_ptr<AsyncTextureReader>()>;
    using Result = std::pair<std::shared_ptr<ImageObjC>, std::shared_ptr<void>>;

    // Count 0: one immediate reader, the factory unused.
    AsyncTextureReaderQueue(int readerCount, bool warmUp, Factory factory);
    virtual ~AsyncTextureReaderQueue();

    // Dropped (logged) when no reader is free.
    void enqueueReadingImage(SharedTexture texture, AsyncTextureReader::ImageProcessor processor,
                             std::shared_ptr<void> userData, ColorSpace colorSpace);
    bool canRead() const { return !pendingReads.empty(); }
    Result getImage();
    void discardImage();
    void discardReadersPendingRead();
    void clearStartReadingResources();
    void clearFinishReadingResources();
    bool isContextSensitive() const;
    bool getUsesDataColorSpace() const { return usesDataColorSpace; }
    std::size_t readerTotal() const { return availableReaders.size() + pendingReads.size(); }

    std::vector<std::shared_ptr<void>> userDataPool;

private:
    struct PendingRead {
        std::unique_ptr<AsyncTextureReader> reader;
        std::shared_ptr<void> userData;
    };
    std::unique_ptr<AsyncTextureReader> takeReader();

    bool warmUp;
    int readerCount;
    int imagesTaken = 0;
    bool usesDataColorSpace = false;
    std::deque<std::unique_ptr<AsyncTextureReader>> availableReaders;
    std::deque<PendingRead> pendingReads;
};

class AsyncTextureReaderPool {
public:
    using Factory = Common::Callable<std::unique_ptr<AsyncTextureReader>()>;
    using Result = std::pair<std::shared_ptr<ImageObjC>, std::shared_ptr<void>>;

    struct ReadImageContext {
        std::shared_ptr<void> userData;
        std::unique_ptr<AsyncTextureReader> reader;
        int state = 0;  // 0 idle, 1 reading
        float timeLeft = 0.0f;
    };

    static constexpr float READ_BUDGET_SECONDS = 0.5f;

    // At least one reader.
    AsyncTextureReaderPool(int readerCount, Factory factory);
    virtual ~AsyncTextureReaderPool();

    void startReadImage(SharedTexture texture, std::shared_ptr<void> userData, ColorSpace colorSpace);
    void update(float elapsedSeconds, bool force);
    std::optional<Result> getImage();
    void completeAll();
    void clearReadingResources();
    bool isContextSensitive() const;
    bool getUsesDataColorSpace() const { return usesDataColorSpace; }
    std::size_t readerCount() const { return contexts.size(); }
    std::size_t waitingRequests() const { return requests.size(); }

private:
    struct Request {
        SharedTexture texture;
        std::shared_ptr<void> userData;
        ColorSpace colorSpace;
    };
    void start(ReadImageContext& context);
    void finish(ReadImageContext& context);
    void startIdle();

    std::vector<ReadImageContext> contexts;
    std::deque<Request> requests;
    std::deque<Result> results;
    bool usesDataColorSpace = false;
};

}  // namespace BV
