// Hands a complete reply to the request's callback. Decoding reply bodies into events is not
// done here yet: event callbacks receive KV_EV_OTHER.
#include "client/transport.h"
#include "client/types.h"

namespace kv {

void process_response(kv_active_entry& reply) {
  // The form follows the request, never the reply: a raw request may be answered by an error
  // reply or an unexpected pair, and its callback still expects the record.
  if (kv_is_raw_request(reply.request_command, reply.request_subcommand)) {
    if (reply.callback.raw) reply.callback.raw(&reply, reply.user_data);
    return;
  }
  if (!reply.callback.event) return;
  kv_event ev;
  ev.kind = KV_EV_OTHER;
  reply.callback.event(&ev, reply.user_data);
}

}  // namespace kv
