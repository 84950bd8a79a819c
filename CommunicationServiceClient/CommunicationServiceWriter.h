// The writer role: sends frames, learns the reader count and the sessions.
#pragma once
#include "CommunicationServiceClient/CommunicationServiceBase.h"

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

  CommunicationServiceWriterProfile profile;
};

}  // namespace VCam::Infrastructure
