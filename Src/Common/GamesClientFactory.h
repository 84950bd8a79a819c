#pragma once
// The host's maker of games clients, asked once for each new multiplayer session.

#include <memory>

#include "Src/Common/IGamesClient.h"

namespace BV {

class GamesClientFactory {
public:
    virtual ~GamesClientFactory() = default;
    virtual std::shared_ptr<quor::games_client::IGamesClient> create() = 0;
};

}  // namespace BV
