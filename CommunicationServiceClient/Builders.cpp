/*
 * Builds the reader and writer halves of the relay protocol behind their interfaces, handing each
 * the sole ownership of a fresh connection.
 */
#include "CommunicationServiceClient/internal/CommunicationServiceReader.h"
#include "CommunicationServiceClient/internal/CommunicationServiceWriter.h"

namespace VCam::Infrastructure::Builders {

std::unique_ptr<ICommunicationServiceReader> createCommunicationServiceClientReader(
    ICommunicationServiceReader::CommunicationServiceReaderProfile profile, std::string_view sessionName) {
    // Checked before a connection is made: a reader needs its frame callback, which is later
    // called without a test.
    if (!profile.isValid())
        return nullptr;
    ConnectionHandle connection = createConnection();
    if (!connection)
        return nullptr;
    return std::make_unique<CommunicationServiceReader>(std::move(connection), sessionName, std::move(profile));
}

std::unique_ptr<ICommunicationServiceWriter> createCommunicationServiceClientWriter(
    ICommunicationServiceWriter::CommunicationServiceWriterProfile profile) {
    // The session and reader-list callbacks are required; a profile lacking just the relay-answers
    // callback still passes.
    if (!profile.isValid())
        return nullptr;
    ConnectionHandle connection = createConnection();
    if (!connection)
        return nullptr;
    return std::make_unique<CommunicationServiceWriter>(std::move(connection), std::move(profile));
}

}  // namespace VCam::Infrastructure::Builders
