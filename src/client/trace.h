// The protocol trace: one stream and one area mask per program, shared with the other parts of a
// program that trace (they write their own lines into the same stream).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kv {

// Trace areas of the client library.
constexpr uint32_t KV_TRACE_LOOKUP = 0x2;      // table lookups, printer entries, button presses
constexpr uint32_t KV_TRACE_TABLE = 0x4;       // table contents during lookups
constexpr uint32_t KV_TRACE_PACKET = 0x8;      // datagrams, receive logic, time-outs
constexpr uint32_t KV_TRACE_TIMEOUT = 0x10;    // one line per transmit time-out
constexpr uint32_t KV_TRACE_TAGS = 0x80;
constexpr uint32_t KV_TRACE_PANEL = 0x8000;
constexpr uint32_t KV_TRACE_STATUS = 0x80000;

// 0 when tracing is off.
extern uint32_t debug_level;
// The trace stream; null until debug_open succeeded.
extern std::FILE* debug_file;

// True when `area` is traced and there is a stream to write to.
inline bool debug_on(uint32_t area) { return (debug_level & area) != 0 && debug_file != nullptr; }

// Opens the trace stream when the level is non-zero: "-" (or an empty name) is standard output,
// any other name is created or truncated for the real user, mode 0600, never through a symbolic
// link. A file that cannot be opened turns tracing off with one line on standard error.
// 1 when a stream is open afterwards, 0 otherwise.
int debug_open(const char* name);
// Closes the stream when the level is non-zero.
void debug_close();

// Writes to the trace stream when the level is non-zero.
void debug_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The line of dashes that starts each packet trace.
void debug_rule();

// The present local time in ctime form without its newline (static text).
const char* debug_time_string();
// "| " lines of 16 bytes in hex, optionally with a text column.
void debug_hex_dump(const uint8_t* data, size_t length, int with_text);
void debug_print_char(uint8_t c);
// The header lines of one datagram (at least 17 bytes; shorter input prints nothing).
void debug_header_dump(const uint8_t* datagram, size_t size);
// "Op panel, Lock panel" and the like, in a static buffer.
const char* debug_command_name(int command, int subcommand);

namespace detail {
// Tests only: level 0, stream closed (standard output is left open).
void trace_reset_for_tests();
}  // namespace detail

}  // namespace kv
