// Inter-process messages in the shape of the XPC API, carried over
// Unix-domain SOCK_SEQPACKET sockets (one message per packet, descriptors
// passed with SCM_RIGHTS). Objects are reference counted; dictionary reads of
// a missing key or of the wrong type give 0 / false / NULL.
//
// Connections: each has one serial delivery thread that calls its event
// handler; sends never block the caller (a message goes out at once when
// nothing waits before it, else into a bounded outbox; a peer that cannot
// keep up is dropped as lost, and messages carrying shared memory beyond a
// few queued ones are dropped); cancel joins the connection's threads.
//
// A client connection whose service goes away (after it had connected)
// delivers XPC_ERROR_CONNECTION_INTERRUPTED, drops what was still queued,
// fails waiting requests, and connects again in the background, as a
// connection to an on-demand service does: what is sent from then on
// reaches the service once it is back (frames sent meanwhile are dropped).
// A service that is not there at all gives XPC_ERROR_CONNECTION_INVALID.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <functional>

struct XpcObjectImpl;
struct XpcTypeImpl;
typedef XpcObjectImpl* xpc_object_t;
typedef xpc_object_t xpc_connection_t;
typedef const XpcTypeImpl* xpc_type_t;
typedef std::function<void(xpc_object_t)> xpc_handler_t;

extern const XpcTypeImpl xpcTypeDictionary, xpcTypeArray, xpcTypeInt64, xpcTypeUint64, xpcTypeBool, xpcTypeString,
    xpcTypeError, xpcTypeConnection, xpcTypeSurface;
#define XPC_TYPE_DICTIONARY (&xpcTypeDictionary)
#define XPC_TYPE_ARRAY (&xpcTypeArray)
#define XPC_TYPE_INT64 (&xpcTypeInt64)
#define XPC_TYPE_UINT64 (&xpcTypeUint64)
#define XPC_TYPE_BOOL (&xpcTypeBool)
#define XPC_TYPE_STRING (&xpcTypeString)
#define XPC_TYPE_ERROR (&xpcTypeError)
#define XPC_TYPE_CONNECTION (&xpcTypeConnection)
#define XPC_TYPE_SURFACE (&xpcTypeSurface)

// Immortal error objects delivered to event handlers and reply waiters.
extern XpcObjectImpl* const xpcErrorConnectionInvalid;
extern XpcObjectImpl* const xpcErrorConnectionInterrupted;
#define XPC_ERROR_CONNECTION_INVALID xpcErrorConnectionInvalid
#define XPC_ERROR_CONNECTION_INTERRUPTED xpcErrorConnectionInterrupted
#define XPC_ERROR_KEY_DESCRIPTION "XPCErrorDescription"

#define XPC_CONNECTION_MACH_SERVICE_LISTENER (1 << 0)
// A client that waits for a service not there yet: it keeps trying in the
// background as after a loss, and what it sent meanwhile goes once it answers.
#define XPC_CONNECTION_WAIT_FOR_SERVICE (1 << 1)

xpc_object_t xpc_retain(xpc_object_t object);
void xpc_release(xpc_object_t object);
xpc_type_t xpc_get_type(xpc_object_t object);
// A malloc'ed text describing the object; the caller frees it.
char* xpc_copy_description(xpc_object_t object);

xpc_object_t xpc_dictionary_create(const char* const* keys, const xpc_object_t* values, size_t count);
// The reply to a message sent with xpc_connection_send_message_with_reply_sync;
// NULL for any other message.
xpc_object_t xpc_dictionary_create_reply(xpc_object_t original);
void xpc_dictionary_set_value(xpc_object_t dictionary, const char* key, xpc_object_t value);
void xpc_dictionary_set_int64(xpc_object_t dictionary, const char* key, int64_t value);
void xpc_dictionary_set_uint64(xpc_object_t dictionary, const char* key, uint64_t value);
void xpc_dictionary_set_bool(xpc_object_t dictionary, const char* key, bool value);
void xpc_dictionary_set_string(xpc_object_t dictionary, const char* key, const char* value);
xpc_object_t xpc_dictionary_get_value(xpc_object_t dictionary, const char* key);
int64_t xpc_dictionary_get_int64(xpc_object_t dictionary, const char* key);
uint64_t xpc_dictionary_get_uint64(xpc_object_t dictionary, const char* key);
bool xpc_dictionary_get_bool(xpc_object_t dictionary, const char* key);
const char* xpc_dictionary_get_string(xpc_object_t dictionary, const char* key);
size_t xpc_dictionary_get_count(xpc_object_t dictionary);
// The connection a received message came in on (not retained); NULL otherwise.
xpc_connection_t xpc_dictionary_get_remote_connection(xpc_object_t dictionary);

xpc_object_t xpc_array_create(const xpc_object_t* objects, size_t count);
void xpc_array_append_value(xpc_object_t array, xpc_object_t value);
size_t xpc_array_get_count(xpc_object_t array);
xpc_object_t xpc_array_get_value(xpc_object_t array, size_t index);

xpc_object_t xpc_int64_create(int64_t value);
xpc_object_t xpc_uint64_create(uint64_t value);
xpc_object_t xpc_bool_create(bool value);
xpc_object_t xpc_string_create(const char* value);
int64_t xpc_int64_get_value(xpc_object_t object);
uint64_t xpc_uint64_get_value(xpc_object_t object);
bool xpc_bool_get_value(xpc_object_t object);
const char* xpc_string_get_string_ptr(xpc_object_t object);

// A connection to the named service (or, with the listener flag, the
// service's listener, which binds its socket at once and returns NULL when it
// cannot). The target queue is not used: delivery runs on the connection's
// own thread.
xpc_connection_t xpc_connection_create_mach_service(const char* name, void* targetQueue, uint64_t flags);
void xpc_connection_set_event_handler(xpc_connection_t connection, xpc_handler_t handler);
void xpc_connection_resume(xpc_connection_t connection);
// Closes the connection and joins its threads (except the calling one, when
// called from the connection's own handler). No event is delivered afterwards.
void xpc_connection_cancel(xpc_connection_t connection);
void xpc_connection_send_message(xpc_connection_t connection, xpc_object_t message);
// Waits for the reply (owned by the caller) or an error object.
xpc_object_t xpc_connection_send_message_with_reply_sync(xpc_connection_t connection, xpc_object_t message);
