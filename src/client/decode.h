// The reply decoder: turns one complete reply into the event its request's callback receives, or
// hands the raw record to the few requests that read it themselves.
//
// Every length and count of a reply body is checked against the bytes that are there. A body that
// does not hold what its fields say becomes KV_EV_ERROR with code KV_ERR_MALFORMED and the text
// "Malformed reply"; nothing is read outside the body.
#pragma once
#include <cstddef>
#include <cstdint>

#include "client/transport.h"
#include "client/types.h"

namespace kv {

// Error codes the library itself puts into KV_EV_ERROR events. The server's own codes are small
// numbers; 0 is the library's transmit time-out.
//   KV_ERR_MALFORMED (0xFFFF, client/types.h): the body does not hold what its fields say.
//   KV_ERR_EMPTY_STATUS: an NPA status reply with an item count of 0.
constexpr uint16_t KV_ERR_EMPTY_STATUS = 0xFFFE;
constexpr const char* KV_TEXT_MALFORMED = "Malformed reply";
constexpr const char* KV_TEXT_EMPTY_STATUS = "Empty status";

// Decodes a reply body of the pair (command, subcommand) into `ev`, as an event callback receives
// it. 0 when the body was well formed (this includes error replies and the empty-status error);
// -1 when it was not, `ev` then being the malformed-reply error.
int kv_decode_reply(uint8_t command, uint8_t subcommand, uint16_t flags, const uint8_t* data, size_t size,
                    kv_event& ev);

// Decoders of single bodies, for callers that hold one outside a reply. Each returns false on a
// malformed body.
bool kv_decode_printer_entry(const uint8_t* data, size_t size, kv_printer_entry& out);
// `attr_index`, when given, gets where the LED values or attribute bytes begin in the body.
bool kv_decode_panel(const uint8_t* data, size_t size, kv_panel& out, size_t* attr_index = nullptr);
// `empty` is set for an NPA status with an item count of 0 (well formed, but it carries no status).
bool kv_decode_status(const uint8_t* data, size_t size, kv_status& out, bool& empty);

// Delivers a complete, joined reply to its request's callback: the raw record (or null for a
// (1, 1) reply) to the raw requests, the decoded event to every other. Called by the transport for
// every reply after the server's DONE.
void kv_deliver_reply(kv_active_entry& reply);

}  // namespace kv
