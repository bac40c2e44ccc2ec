// What the network back ends send to and read from a print server over TCP: the NPA job packets
// on the data port, the port-open header of a multi-port print server, the intervention messages
// of the IR port, and the job-tracking request to the management server. All integers big-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/transport.h"
#include "client/wire.h"

namespace kv {

constexpr int NPA_DATA_PORT = 9400;
constexpr int RAW_DATA_PORT = 9100;
constexpr int IR_BASE_PORT = 9200;

constexpr size_t NPA_MAX_DATA = 1019;    // data bytes per data packet
constexpr size_t NPA_MAX_PACKET = 1024;
constexpr size_t NPA_START_RESPONSE = 9;
constexpr size_t NPA_MAX_NAME = 255;     // the name text's length travels in one byte

using byte_buffer = std::vector<uint8_t>;

// The IR port of printer port n of a multi-port print server (9200 for port 1 and without one).
int ir_port_for(int printer_port);

byte_buffer npa_start_job();
// The job id of a start-job response (bytes 7 and 8); none when fewer than 9 bytes are given.
std::optional<uint16_t> npa_job_id(const uint8_t* response, size_t size);
// "HT:host;UR:user;JN:job;QU:queue;". The values are the job's, so a ';' or a control character
// in one of them becomes a blank: they cannot add fields. The text is cut to NPA_MAX_NAME.
std::string npa_name_text(std::string_view host, std::string_view user, std::string_view job,
                          std::string_view queue);
byte_buffer npa_name_job(uint16_t job_id, std::string_view host, std::string_view user,
                         std::string_view job, std::string_view queue);
// At most NPA_MAX_DATA bytes are taken.
byte_buffer npa_data_packet(const uint8_t* data, size_t size);
byte_buffer npa_end_of_data();
byte_buffer npa_end_of_job(uint16_t job_id);

// Which back end opens the port: the type byte and the trailer differ.
enum class port_open_kind { npa, raw };
// The header sent right after connecting to port 9400 of a multi-port print server. Empty texts
// are sent as a single blank. `server_ip` (network order) is used by the NPA kind only.
byte_buffer port_open_header(port_open_kind kind, int printer_port, std::string_view source_host,
                             std::string_view job, std::string_view user, std::string_view printer,
                             const uint8_t server_ip[4]);

// One IR message: n (the whole length), the condition code, the rest.
struct ir_message {
  byte_buffer bytes;  // all n bytes
  uint8_t condition() const { return bytes.size() > 1 ? bytes[1] : 0; }
};
// The smallest IR message that has the byte the answer replaces.
constexpr size_t IR_MIN_LENGTH = 3;
// Splits one message off the front of `stream`: its length when a whole message is there, 0 when
// more bytes are needed, -1 when the length byte is impossible (below IR_MIN_LENGTH).
long ir_parse(const uint8_t* stream, size_t size, ir_message& out);
// The same n bytes with byte 2 set to 0xFF.
byte_buffer ir_answer(const ir_message& m);
const char* ir_condition_name(int code);

// The printable copy of a printer response: newline and bytes above 31 as they are, every other
// control byte as '^' followed by the byte plus 64; DEL, which a terminal acts on too, as "^?".
std::string printable_response(const uint8_t* data, size_t size);

// The job-tracking request (7, 1): the print server's address, the job id and three counted
// texts (cut to 255 bytes). kv_send's result, or -1 when the address cannot be written.
int kv_track_job(const kv_adapter& adapter, uint16_t job_id, std::string_view user, std::string_view job,
                 std::string_view printer, kv_event_fn callback, kv_user_data user_data);
// The request body on its own.
std::optional<byte_buffer> track_job_body(const kv_adapter& adapter, uint16_t job_id, std::string_view user,
                                          std::string_view job, std::string_view printer);

}  // namespace kv
