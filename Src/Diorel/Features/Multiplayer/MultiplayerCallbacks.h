#pragma once
// The script callbacks of multiplayer sessions and of their storage and server-function
// requests. Each may be null; a null callback is skipped.

#include <memory>
#include <string>
#include <vector>

namespace BV::Diorel::Events {
struct EmptyArgNames;
template <typename ArgNames, typename Result, typename... Args>
class JSStateCallback;
}  // namespace BV::Diorel::Events

namespace BV::Diorel::Primitives {
class Asset;
}

namespace BV::Diorel::Infrastructure {

class MultiplayerSession;

template <typename... Args>
using MultiplayerCallback = std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void, Args...>>;

using SessionPtr = std::shared_ptr<MultiplayerSession>;
using Bytes = std::vector<unsigned char>;
using StorageEntries = std::vector<std::vector<std::string>>;

// Session events: the session first.
using SessionCallback = MultiplayerCallback<SessionPtr>;
using SessionTextCallback = MultiplayerCallback<SessionPtr, std::string>;
using SessionTwoTextCallback = MultiplayerCallback<SessionPtr, std::string, std::string>;
using SessionBytesCallback = MultiplayerCallback<SessionPtr, std::string, Bytes>;

// Request answers.
using ValueRetrievedCallback = MultiplayerCallback<std::string, std::string, std::string>;
using ValuesListedCallback = MultiplayerCallback<std::string, StorageEntries, std::string>;
using SetPersistedAssetCompleteCallback = MultiplayerCallback<>;
using AssetRetrievedCallback = MultiplayerCallback<std::string, std::string, std::shared_ptr<Primitives::Asset>>;
using RpcResponseCallback = MultiplayerCallback<std::string>;
// (code, message).
using UnaryRequestErrorCallback = MultiplayerCallback<std::string, std::string>;

}  // namespace BV::Diorel::Infrastructure
