/*
 * Offers the application's camera output on top of the relay writer. Frames pass through a
 * replaceable sender: a stub that drops them while there are no readers, and the real one once the
 * relay reports some. The delivery thread swaps the sender and writeFrame picks it up, both under
 * senderMutex_.
 */
#include "CommunicationServiceClient/internal/CommunicationServiceClientWriter.h"

namespace VCam::Infrastructure {

using namespace Constants::Relay;

CommunicationServiceClientWriter::CommunicationServiceClientWriter() {
    frame_.format = {PIXEL_FORMAT_24RGB, FRAME_WIDTH, FRAME_HEIGHT, FRAME_FPS};
    // Until the first reader count arrives, frames are dropped without touching the relay.
    frameSender_ = std::bind_front(&CommunicationServiceClientWriter::sendFrameStub, this);
    ICommunicationServiceWriter::CommunicationServiceWriterProfile profile;
    profile.readerListUpdatedCallback = [this](uint64_t count) { onReaderListChanged(count); };
    profile.sessionStatusCallback = [this](bool started, std::string_view name) {
        onSessionStatusChanged(started, name);
    };
    // Set whether or not the application gave a callback, so the writer's relay watch runs in both
    // cases; relayCallback_ is tested at each call.
    profile.relayAnswersCallback = [this](bool answers) {
        if (relayCallback_)
            relayCallback_(answers);
    };
    writer_ = Builders::createCommunicationServiceClientWriter(std::move(profile));
}

CommunicationServiceClientWriter::~CommunicationServiceClientWriter() {
    writer_.reset();  // joins the relay connection before the callback goes
}

bool CommunicationServiceClientWriter::start(SessionCallback callback) {
    // Stored before connecting, because a session message can arrive on the delivery thread as
    // soon as the connection resumes.
    sessionCallback_ = std::move(callback);
    return writer_ && writer_->connectToService();
}

bool CommunicationServiceClientWriter::writeFrame(std::shared_ptr<uint8_t> data, unsigned long size) {
    FrameSender sender;
    {
        // Only the copy is made under the lock, so a slow frame does not hold up a change of
        // reader count. A frame already under way may still go out after the count drops to 0.
        std::lock_guard lock(senderMutex_);
        sender = frameSender_;
    }
    return sender(std::move(data), size);
}

bool CommunicationServiceClientWriter::sendFrame(std::shared_ptr<uint8_t> data, unsigned long size) {
    // Readers size a frame from its surface's format: another byte count
    // would make them read the wrong bytes, so it is refused here.
    if (size != FRAME_BYTES || !data)
        return false;
    frame_.data = std::move(data);
    frame_.size = size;
    bool sent = writer_->writeFrame(frame_);
    frame_.data.reset();  // the caller's bytes are only lent for the call
    return sent;
}

bool CommunicationServiceClientWriter::sendFrameStub(std::shared_ptr<uint8_t>, unsigned long) { return false; }

// Going from 2 readers to 1 keeps the real sender; 0 brings back the stub. The writer also reports
// 0 when the connection is interrupted, which stops frames until the relay gives a new count.
void CommunicationServiceClientWriter::onReaderListChanged(uint64_t count) {
    if (count == readerCount_)
        return;
    readerCount_ = count;
    FrameSender sender = std::bind_front(
        count != 0 ? &CommunicationServiceClientWriter::sendFrame : &CommunicationServiceClientWriter::sendFrameStub,
        this);
    std::lock_guard lock(senderMutex_);
    frameSender_ = std::move(sender);
}

void CommunicationServiceClientWriter::onSessionStatusChanged(bool started, std::string_view name) {
    std::string copy(name);
    if (sessionCallback_)
        sessionCallback_(started, copy);
}

}  // namespace VCam::Infrastructure

namespace VCam::Builders {

std::shared_ptr<IVirtualCamService> createVirtualCamService(std::wstring_view) {
    return std::make_shared<Infrastructure::CommunicationServiceClientWriter>();
}

}  // namespace VCam::Builders
