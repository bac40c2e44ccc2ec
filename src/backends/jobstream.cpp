// Encoding and decoding of what the network back ends exchange with a print server, kept apart
// from the sockets so that it can be tested byte for byte.
#include "backends/jobstream.h"

namespace kv {

namespace {
// High byte first: 1021 is stored as 0x03 0xFD. Anything above 65535 would lose its upper bits.
void put16(byte_buffer& b, size_t v) {
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  b.push_back(static_cast<uint8_t>(v & 0xFF));
}

// A name-job value may not carry the separator or anything a display would act on.
std::string field_value(std::string_view v) {
  std::string s(v);
  for (char& c : s) {
    // The unsigned copy keeps bytes above 127 from comparing as negative, and so as control
    // characters, where char is signed. "a;b" becomes "a b", with the length unchanged.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == ';' || u < 32 || u == 127) c = ' ';
  }
  return s;
}

// Each text ends in a zero byte, and the blank for an empty one means that no field consists of
// the terminator alone.
void put_text(byte_buffer& b, std::string_view s) {
  if (s.empty()) s = " ";
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}
}  // namespace

// Ports 0 and 1 both give 9200, but port 2 gives 9202, so 9201 is not produced.
int ir_port_for(int printer_port) { return printer_port <= 1 ? IR_BASE_PORT : IR_BASE_PORT + printer_port; }

// The two bytes after 0xA5 hold the count of the bytes that follow them, here 6 of 9. The other
// NPA packets built here are counted the same way.
byte_buffer npa_start_job() { return {0xA5, 0x00, 0x06, 0x50, 0x05, 0x00, 0x00, 0x80, 0x00}; }

std::optional<uint16_t> npa_job_id(const uint8_t* response, size_t size) {
  if (!response || size < NPA_START_RESPONSE) return std::nullopt;
  // Bytes 0x01 and 0x2C give 300.
  return static_cast<uint16_t>((response[7] << 8) | response[8]);
}

std::string npa_name_text(std::string_view host, std::string_view user, std::string_view job,
                          std::string_view queue) {
  std::string t = "HT:" + field_value(host) + ";UR:" + field_value(user) + ";JN:" + field_value(job) +
                  ";QU:" + field_value(queue) + ";";
  // The cut takes from the end, so an overlong host or user pushes out the job and queue fields
  // first, and the closing ';' may go as well.
  if (t.size() > NPA_MAX_NAME) t.resize(NPA_MAX_NAME);
  return t;
}

byte_buffer npa_name_job(uint16_t job_id, std::string_view host, std::string_view user, std::string_view job,
                         std::string_view queue) {
  std::string text = npa_name_text(host, user, job, queue);
  byte_buffer b{0xA5};
  // The 6 covers the three fixed bytes, the two of the job id and the one for the text length. A
  // text of 40 bytes gives 46 here and a packet of 49 bytes.
  put16(b, text.size() + 6);
  b.push_back(0x50);
  b.push_back(0xE0);
  b.push_back(0x02);
  put16(b, job_id);
  b.push_back(static_cast<uint8_t>(text.size()));
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

byte_buffer npa_data_packet(const uint8_t* data, size_t size) {
  // Bytes beyond the limit are dropped without a sign to the caller, so longer data must be split
  // beforehand, as relay does by reading no more than this.
  if (size > NPA_MAX_DATA) size = NPA_MAX_DATA;
  byte_buffer b{0xA5};
  b.reserve(size + 5);
  put16(b, size + 2);
  b.push_back(0x20);
  b.push_back(0x00);
  if (size) b.insert(b.end(), data, data + size);
  return b;
}

byte_buffer npa_end_of_data() { return {0xA5, 0x00, 0x02, 0x00, 0x00}; }

byte_buffer npa_end_of_job(uint16_t job_id) {
  byte_buffer b{0xA5, 0x00, 0x06, 0x40, 0x05, 0x01, 0x00};
  put16(b, job_id);
  return b;
}

byte_buffer port_open_header(port_open_kind kind, int printer_port, std::string_view source_host,
                             std::string_view job, std::string_view user, std::string_view printer,
                             const uint8_t server_ip[4]) {
  // The first two bytes are placeholders for the length, filled in at the end. The port travels as
  // one ASCII digit, which fits ports 1 to 9 only.
  byte_buffer b{0, 0, 0x00, 0x08, static_cast<uint8_t>('0' + printer_port), 0x00,
                static_cast<uint8_t>(kind == port_open_kind::npa ? 0x11 : 0x01), 0x00};
  put_text(b, source_host);
  put_text(b, job);
  put_text(b, user);
  put_text(b, printer);
  if (kind == port_open_kind::npa) {
    for (int i = 0; i < 4; ++i) b.push_back(server_ip ? server_ip[i] : 0);
    b.push_back('#');
    b.push_back(0x8A);
  } else {
    for (int i = 0; i < 6; ++i) b.push_back(0xFF);
  }
  b.push_back(0x00);
  // The length leaves out the first four bytes. With four empty texts the header is 8 + 8 + 6 + 1
  // = 23 bytes and the length 19; both kinds have a 6-byte trailer, so it is the same for either.
  size_t len = b.size() - 4;
  b[0] = static_cast<uint8_t>((len >> 8) & 0xFF);
  b[1] = static_cast<uint8_t>(len & 0xFF);
  return b;
}

long ir_parse(const uint8_t* stream, size_t size, ir_message& out) {
  if (!stream || size == 0) return 0;
  size_t n = stream[0];
  // Tested before the size, so that an impossible length is reported at once instead of making the
  // caller wait for more bytes.
  if (n < IR_MIN_LENGTH) return -1;
  // A first byte of 5 with 3 bytes present returns 0 and leaves `out` untouched; the caller keeps
  // the bytes and tries again with more.
  if (size < n) return 0;
  out.bytes.assign(stream, stream + n);
  return static_cast<long>(n);
}

byte_buffer ir_answer(const ir_message& m) {
  byte_buffer b = m.bytes;
  // A message too short to have byte 2 comes back unchanged.
  if (b.size() >= IR_MIN_LENGTH) b[2] = 0xFF;
  return b;
}

// Many codes share one text, so the code cannot be recovered from the name. The result is a string
// literal and needs no freeing.
const char* ir_condition_name(int code) {
  switch (code) {
    case 0: return "Clear";
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12:
    case 13: case 14: case 24: case 32:
      return "Service Printer";
    case 15: case 19: case 20: case 22: case 23: case 26: case 27: case 28: case 29: case 31: case 37:
      return "Job Error";
    case 16: case 39: case 40: case 41: case 42: return "Paper Jam";
    case 17: return "Change Paper";
    case 18: return "Output Full";
    case 21: case 25: case 30: case 38: case 64: case 65: return "Printer Error";
    case 33: case 34: case 35: case 36: return "Disk Failure";
    case 43: return "Load Paper";
    case 44: return "Toner Low";
    case 45: case 46: return "Cover Open";
    case 47: return "Off line";
    case 112: return "Busy";
    case 127: return "Port Timeout";
    default: return "Unknown Problem";
  }
}

std::string printable_response(const uint8_t* data, size_t size) {
  std::string s;
  s.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    uint8_t c = data[i];
    if (c == '\n' || (c > 31 && c != 127)) {
      s += static_cast<char>(c);
    } else {
      s += '^';
      // Byte 7 becomes "^G" and byte 0 "^@". DEL is handled apart because 127 + 64 would give 191,
      // which is not a printable ASCII character.
      s += c == 127 ? '?' : static_cast<char>(c + 64);
    }
  }
  return s;
}

std::optional<byte_buffer> track_job_body(const kv_adapter& adapter, uint16_t job_id, std::string_view user,
                                          std::string_view job, std::string_view printer) {
  // The fields are appended in the order the request has them, so the calls must not be
  // rearranged.
  kv_buffer b;
  if (kv_put_adapter(b, adapter) < 0) return std::nullopt;
  kv_put_u16(b, job_id);
  for (std::string_view s : {user, job, printer}) kv_put_string(b, s.substr(0, 255));
  return b;
}

int kv_track_job(const kv_adapter& adapter, uint16_t job_id, std::string_view user, std::string_view job,
                 std::string_view printer, kv_event_fn callback, kv_user_data user_data) {
  auto body = track_job_body(adapter, job_id, user, job, printer);
  // Nothing is sent in this case, so a caller must not wait for the callback after -1.
  if (!body) return -1;
  return kv_send(7, 1, 0, body->data(), body->size(), kv_callback(callback), user_data);
}

}  // namespace kv
