// The writer role: sends frames, learns the reader count and the sessions.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "CommunicationServiceClient/internal/CommunicationServiceBase.h"

namespace VCam::Infrastructure {

class CommunicationServiceWriter : public CommunicationServiceBase, public ICommunicationServiceWriter {
public:
    CommunicationServiceWriter(ConnectionHandle connection, CommunicationServiceWriterProfile profile);
    ~CommunicationServiceWriter() override;

    bool connectToService() override;
    bool getFormats(Types::VideoFormatList& formats) override;
    bool writeFrame(const Types::VideoFrame& frame) override;

private:
    void processMessageImpl(Types::Commands command, xpc_object_t message) override;
    void onConnectionInterrupted() override;
    // The watch of the relay (while relayAnswersCallback is set): asks, waits, asks again.
    void watchRelay();
    // A message of the relay's says it may be back: the watch asks now rather than at its next
    // turn. The message itself is no answer: a relay that answers one message and goes (an
    // echo, one that crashes right after) would be reported back and gone on every attempt.
    void askWhetherTheRelayAnswers();
    // A format question, without the log lines a failed getFormats writes (it fails every
    // few seconds while no relay runs).
    bool relayAnswersQuestion();
    // A failure with unlessHeardSince is not reported when the relay sent a message since.
    void reportRelayAnswers(bool answers, std::optional<uint64_t> unlessHeardSince = std::nullopt);

    CommunicationServiceWriterProfile profile_;
    // Sessions the relay reported running (touched on the delivery thread
    // only): when the relay goes away they have ended as far as this writer
    // can know, and a new relay reports them again.
    std::set<std::string> runningSessions_;
    // Messages the relay sent: one that comes while a question fails has the watch ask again,
    // and the failure is not reported before that answer.
    std::atomic<uint64_t> relayMessages_{0};
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    bool stopping_ = false;                // under watchMutex_
    bool askNow_ = false;                  // under watchMutex_
    std::optional<bool> reportedAnswers_;  // under watchMutex_
    std::thread watch_;
};

}  // namespace VCam::Infrastructure
