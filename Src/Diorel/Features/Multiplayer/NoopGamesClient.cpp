/*
 * Fails a join from inside the joinMatch call itself, on the caller's thread, and passes the
 * caller's context back unchanged; with a null error callback the join ends silently.
 */
#include "Src/Diorel/Features/Multiplayer/NoopGamesClient.h"

namespace BV::Diorel::Infrastructure {

void NoopGamesClient::joinMatch(const char*, const char*, const char*, quor::games_client::MatchJoinedCallback,
                                quor::games_client::MatchDataCallback, quor::games_client::MatchPresenceCallback,
                                quor::games_client::DisconnectCallback, quor::games_client::ErrorCallback error,
                                void* context) {
    if (error)
        error(context, quor::games_client::Error{-3, "GamesClient is not implemented for this platform"});
}

}  // namespace BV::Diorel::Infrastructure
