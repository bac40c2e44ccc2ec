// Hands a complete reply to the reply decoder, which calls the request's callback.
#include "client/decode.h"
#include "client/transport.h"

namespace kv {

void process_response(kv_active_entry& reply) { kv_deliver_reply(reply); }

}  // namespace kv
