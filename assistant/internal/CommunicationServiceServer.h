// The relay's tables and routing: one writer, many readers, sessions by name.
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "CommunicationServiceClient/Types.h"
#include "assistant/ICommunicationServiceServer.h"
#include "assistant/internal/IFrameWriter.h"

namespace VCam::Infrastructure {

class CommunicationServiceServer : public ICommunicationServiceServer {
public:
    using ConnectionT = xpc_connection_t;  // identity only: neither retained nor cancelled

    CommunicationServiceServer();
    ~CommunicationServiceServer() override;

    void processMessage(ConnectionT peer, xpc_object_t message) override;
    void connectionLost(ConnectionT peer) override;

private:
    void init();
    void onSessionStatus(ConnectionT peer, xpc_object_t message);
    void setWriter(ConnectionT peer);
    bool addReader(ConnectionT peer);
    bool onSessionStartMsg(ConnectionT peer, std::string_view sessionName);
    bool onSessionStopMsg(ConnectionT peer, std::string_view sessionName);
    // Counts one reader out of a session; true when that ended the session.
    bool leaveSession(const std::string& sessionName);
    void onReaderListUpdated();
    void checkDemoFrameEmiter();
    void replyVCameraFormats(ConnectionT peer, xpc_object_t query);
    void onVideoFrame(xpc_object_t message);
    void onDemoVideoFrame(xpc_object_t message);
    void forwardToReaders(xpc_object_t message);
    void sendToWriter(xpc_object_t message);
    void sendSessionStatusToWriter(bool started, const std::string& sessionName);
    void tellWriterSessionEnded(const std::string& sessionName);
    bool hasWriter();
    uint64_t activeReaderCount();

    std::unique_ptr<IFrameWriter> demoFrameWriter_;
    // Serialises the control messages of all peers (subscriptions, session
    // changes, lost connections) so that a writer subscribing while a session
    // starts is told about it exactly once. Frames never take it.
    std::mutex controlMutex_;
    Types::VideoFormat format_;
    std::mutex sessionsMutex_;
    // Readers per session name (64-bit: a count that wraps would leave a
    // session that never ends).
    std::map<std::string, uint64_t> sessions_;
    std::mutex readersMutex_;
    std::map<ConnectionT, std::string> readers_;  // empty name: no session running
    std::mutex writerMutex_;
    ConnectionT writer_ = nullptr;
};

}  // namespace VCam::Infrastructure
