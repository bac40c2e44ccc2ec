// The reply decoder: one complete reply into the event or raw record its request's callback
// gets. Apart from the transport, which never looks inside a reply.
#include "client/decode.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "client/dumps.h"
#include "client/header.h"
#include "client/requests.h"
#include "client/trace.h"
#include "tdd/tdd.h"

namespace kv {

namespace {

// A text panel's screen is built from its lines, not copied from the reply, so its size is not
// bounded by the reply: this bound keeps a bogus rows x cols from costing a huge allocation.
constexpr size_t KV_MAX_PANEL_SCREEN = 65536;

// Claims n bytes of the cursor as a cursor of their own.
bool take(kv_reader& r, size_t n, kv_reader& part) {
  if (!r.ok || r.left < n) {
    r.ok = false;
    r.left = 0;
    return false;
  }
  part = kv_reader(r.p, n);
  r.p += n;
  r.left -= n;
  return true;
}

bool get_string(kv_reader& r, std::string& s) { return kv_get_string(r, s) != 0; }

// An adapter address the server sent: types 1 to 3. A type 1 address with a port character the
// server does not usually give is kept as it is; its fields are all there.
bool get_adapter(kv_reader& r, kv_adapter& a) {
  size_t n = kv_get_adapter(r, a);
  return r.ok && (n != 0 || a.type == 1);
}

// One list of the information block: length M (0 = absent), then M bytes holding a count and
// that many entries, each a length E and E bytes. Entries beyond the list's capacity, entries that
// do not fit their list and fields that do not fit their entry make the whole reply malformed.
template <class T, class Read>
bool get_list(kv_reader& r, size_t capacity, std::vector<T>& out, Read read_entry) {
  uint16_t m = 0;
  if (!kv_get_u16(r, m)) return false;
  if (m == 0) return true;
  kv_reader list;
  if (!take(r, m, list)) return false;
  uint8_t count = 0;
  if (!kv_get_u8(list, count)) return false;
  if (count > capacity) return false;
  out.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    uint16_t e = 0;
    kv_reader entry;
    if (!kv_get_u16(list, e) || !take(list, e, entry)) return false;
    T item;
    if (!read_entry(entry, item) || !entry.ok) return false;
    out.push_back(std::move(item));
  }
  return true;
}

bool get_info(kv_reader& r, uint16_t length, kv_printer_info& info) {
  kv_reader blk;
  if (!take(r, length, blk)) return false;
  kv_get_u8(blk, info.color);
  kv_get_u8(blk, info.duplex);
  kv_get_u32(blk, info.memory);
  get_string(blk, info.name);
  get_string(blk, info.npa_revision);
  get_string(blk, info.serial_number);
  if (!blk.ok) return false;
  if (blk.left >= 2) {
    kv_get_u8(blk, info.further[0]);
    kv_get_u8(blk, info.further[1]);
  } else {
    info.further[0] = info.further[1] = 0xFF;
  }
  // Reading goes on after the block, whatever else it held.
  return get_list(r, KV_MAX_INPUTS, info.inputs,
                  [](kv_reader& e, kv_input& x) {
                    kv_get_u8(e, x.kind);
                    kv_get_u8(e, x.number);
                    kv_get_u8(e, x.position);
                    kv_get_u8(e, x.media);
                    kv_get_u16(e, x.capacity);
                    get_string(e, x.name);
                    kv_get_u8(e, x.extra);
                    return e.ok;
                  }) &&
         get_list(r, KV_MAX_OUTPUTS, info.outputs,
                  [](kv_reader& e, kv_output& x) {
                    kv_get_u16(e, x.capacity);
                    get_string(e, x.name);
                    kv_get_u8(e, x.number);
                    return e.ok;
                  }) &&
         get_list(r, KV_MAX_OPTIONS, info.options, [](kv_reader& e, std::string& x) { return get_string(e, x); }) &&
         get_list(r, KV_MAX_SUPPLIES, info.supplies,
                  [](kv_reader& e, kv_supply& x) {
                    kv_get_u8(e, x.number);
                    kv_get_u8(e, x.second);
                    get_string(e, x.name);
                    return e.ok;
                  }) &&
         get_list(r, KV_MAX_HEADS, info.print_heads, [](kv_reader& e, kv_print_head& x) {
           kv_get_u8(e, x.kind);
           kv_get_u8(e, x.location);
           get_string(e, x.description);
           return e.ok;
         });
}

bool get_printer_entry(kv_reader& r, kv_printer_entry& e) {
  if (!get_adapter(r, e.address)) return false;
  get_string(r, e.name);
  get_string(r, e.description);
  get_string(r, e.read_community);
  kv_get_u16(r, e.model);
  kv_get_u16(r, e.adapter_type);
  kv_get_u16(r, e.features);
  get_string(r, e.write_community);
  uint16_t length = 0;
  kv_get_u16(r, length);
  if (!r.ok) return false;
  // Length 0: no information block and no lists, whatever follows.
  if (length == 0) return true;
  kv_printer_info info;
  if (!get_info(r, length, info)) return false;
  e.info = std::move(info);
  return true;
}

bool get_panel(kv_reader& r, kv_panel& p, size_t& attr_index) {
  const size_t start = r.left;
  kv_get_u16(r, p.format);
  kv_get_u16(r, p.second);
  kv_get_u16(r, p.rows);
  kv_get_u16(r, p.cols);
  if (!r.ok) return false;
  const size_t screen = static_cast<size_t>(p.rows) * p.cols;
  if (p.format == 100) {
    if (screen > 0) {
      if (screen > KV_MAX_PANEL_SCREEN) return false;
      std::string text(screen, ' ');
      uint16_t lines = 0;
      if (!kv_get_u16(r, lines)) return false;
      // The panel shows rows lines of cols characters; text that does not fit is not a panel.
      if (lines > p.rows) return false;
      for (unsigned i = 0; i < lines; ++i) {
        std::string_view line;
        if (!kv_get_string_ref(r, line)) return false;
        if (line.size() > p.cols) return false;
        std::copy(line.begin(), line.end(), text.begin() + static_cast<std::ptrdiff_t>(i) * p.cols);
      }
      p.screen = std::move(text);
    }
    uint16_t count = 0;
    kv_get_u16(r, p.lock_state);
    kv_get_u16(r, count);
    if (!r.ok) return false;
    if (count > KV_MAX_LEDS) count = 0;
    attr_index = start - r.left;
    std::vector<uint32_t> a(count), b(count);
    for (auto& v : a) kv_get_u32(r, v);
    for (auto& v : b) kv_get_u32(r, v);
    if (!r.ok) return false;
    std::vector<uint8_t> attributes;
    attributes.reserve(count + 1u);
    attributes.push_back(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i)
      attributes.push_back(b[i] == 0 ? KV_LED_OFF : a[i] == 0 ? KV_LED_ON : KV_LED_BLINKING);
    p.attributes = std::move(attributes);
    return true;
  }
  if (screen > 0) {
    std::string text;
    if (!kv_get_bytes(r, screen, text)) return false;
    p.screen = std::move(text);
  }
  uint8_t marker = 0;
  if (!kv_get_u8(r, marker)) return false;
  attr_index = start - r.left;
  if (marker != 1) p.attributes = std::vector<uint8_t>(r.p, r.p + r.left);
  return true;
}

bool get_status(kv_reader& r, kv_status& s, bool& empty) {
  empty = false;
  kv_get_u8(r, s.kind);
  kv_get_u16(r, s.state);
  if (!r.ok) return false;
  switch (s.kind) {
    case 1:
    case 5:
    case 6:
    case 255: {
      uint16_t v = 0;
      if (!kv_get_u16(r, v)) return false;
      s.value = v;
      return true;
    }
    case KV_STATUS_NPA_EXTENDED:
    case KV_STATUS_NPA_INFO: {
      uint16_t count = 0;
      if (!kv_get_u16(r, count)) return false;
      if (count == 0) {
        empty = true;
        return true;
      }
      for (unsigned i = 0; i < count; ++i) {
        kv_status_item it;
        kv_reader id;
        if (!take(r, 4, id)) return false;
        std::memcpy(it.identifier.data(), id.p, 4);
        if (!kv_get_u8(r, it.type)) return false;
        switch (it.type) {
          case 0: break;
          case 1: {
            uint8_t v = 0;
            kv_get_u8(r, v);
            it.value = v;
            break;
          }
          case 2: {
            uint16_t v = 0;
            kv_get_u16(r, v);
            it.value = v;
            break;
          }
          case 3: kv_get_u32(r, it.value); break;
          case 4: get_string(r, it.text); break;
          default: return false;  // a value of unknown size: the items after it cannot be found
        }
        if (!r.ok) return false;
        s.items.push_back(std::move(it));
      }
      // The last item read comes first.
      std::reverse(s.items.begin(), s.items.end());
      return true;
    }
    case KV_STATUS_SNMP: {
      uint16_t groups = 0, nodes = 0;
      kv_get_u16(r, groups);
      kv_get_u16(r, nodes);
      if (!r.ok) return false;
      s.snmp.assign(nodes, kv_snmp_status{});
      for (unsigned g = 0; g < groups; ++g) {
        uint16_t field = 0, count = 0;
        kv_get_u16(r, field);
        kv_get_u16(r, count);
        if (!r.ok || count > nodes) return false;
        if (field >= 1 && field <= 7) {
          for (unsigned c = 0; c < count; ++c) kv_get_u32(r, s.snmp[c].field[field - 1]);
          if (!r.ok) return false;
        } else if (field == 8) {
          for (unsigned c = 0; c < count; ++c) {
            // An empty text ends the group unread; the remaining nodes get no text.
            if (r.left >= 1 && r.p[0] == 0) break;
            std::string text;
            if (!get_string(r, text)) return false;
            s.snmp[c].text = std::move(text);
          }
        } else {
          return false;
        }
      }
      return true;
    }
    default:
      return true;
  }
}

void set_error(kv_event& ev, uint16_t code, std::string text) {
  ev = kv_event{};
  ev.kind = KV_EV_ERROR;
  ev.code = code;
  ev.text = std::move(text);
}

int malformed(kv_event& ev) {
  set_error(ev, KV_ERR_MALFORMED, KV_TEXT_MALFORMED);
  return -1;
}

uint16_t ack_code(uint8_t command, uint8_t subcommand) {
  static const struct {
    uint8_t command, subcommand;
    uint16_t code;
  } kAcks[] = {{1, 4, 1},   {1, 10, 13}, {2, 2, 2},  {2, 3, 3},   {2, 5, 5},  {2, 6, 4},  {3, 6, 12}, {4, 2, 7},
               {4, 4, 8},   {4, 241, 6}, {5, 1, 10}, {5, 241, 9}, {6, 2, 11}, {7, 1, 14}, {8, 1, 15}};
  for (const auto& a : kAcks)
    if (a.command == command && a.subcommand == subcommand) return a.code;
  return 0;
}

bool is_unregister_reply(uint8_t command, uint8_t subcommand) {
  return (command == KV_OP_PANEL && subcommand == 5) || (command == KV_PRINTER_STATUS && subcommand == 6);
}

// The registration pair an unregister reply ends: (2, 4) for (2, 5), (3, 5) for (3, 6).
uint8_t registration_subcommand(uint8_t command) { return command == KV_OP_PANEL ? 4 : 5; }

}  // namespace

bool kv_decode_printer_entry(const uint8_t* data, size_t size, kv_printer_entry& out) {
  kv_reader r(data, size);
  out = kv_printer_entry{};
  return get_printer_entry(r, out);
}

bool kv_decode_panel(const uint8_t* data, size_t size, kv_panel& out, size_t* attr_index) {
  kv_reader r(data, size);
  out = kv_panel{};
  size_t index = 0;
  bool ok = get_panel(r, out, index);
  if (attr_index) *attr_index = index;
  return ok;
}

bool kv_decode_status(const uint8_t* data, size_t size, kv_status& out, bool& empty) {
  kv_reader r(data, size);
  out = kv_status{};
  return get_status(r, out, empty);
}

int kv_decode_reply(uint8_t command, uint8_t subcommand, uint16_t flags, const uint8_t* data, size_t size,
                    kv_event& ev) {
  ev = kv_event{};
  if (!data) size = 0;
  kv_reader r(data, size);
  if (flags & KV_ERROR) {
    uint16_t code = 0;
    if (!kv_get_u16(r, code)) return malformed(ev);
    // The code is what the caller acts on; a text cut short is left empty.
    std::string text;
    kv_get_string(r, text);
    set_error(ev, code, std::move(text));
    return 0;
  }
  if (uint16_t code = ack_code(command, subcommand)) {
    ev.kind = KV_EV_ACK;
    ev.code = code;
    return 0;
  }
  switch ((command << 8) | subcommand) {
    case (1 << 8) | 8:
      ev.kind = KV_EV_PRINTER_ENTRY;
      if (!get_printer_entry(r, ev.entry)) return malformed(ev);
      return 0;
    case (2 << 8) | 7: {
      ev.kind = KV_EV_PANEL;
      size_t attr_index = 0;
      if (!get_panel(r, ev.panel, attr_index)) return malformed(ev);
      return 0;
    }
    case (3 << 8) | 1:
      ev.kind = KV_EV_OLD_STATUS;
      kv_get_u16(r, ev.old_status[0]);
      kv_get_u16(r, ev.old_status[1]);
      if (!r.ok) return malformed(ev);
      return 0;
    case (3 << 8) | 4: {
      ev.kind = KV_EV_STATUS;
      bool empty = false;
      if (!get_status(r, ev.status, empty)) return malformed(ev);
      if (empty) set_error(ev, KV_ERR_EMPTY_STATUS, KV_TEXT_EMPTY_STATUS);
      return 0;
    }
    case (4 << 8) | 3:
      ev.kind = KV_EV_DATA;
      if (!kv_get_u16(r, ev.code)) return malformed(ev);
      ev.data.assign(r.p, r.p + r.left);
      return 0;
    case (5 << 8) | 3:
      // The whole reply, its length as the code.
      if (size > 0xFFFF) return malformed(ev);
      ev.kind = KV_EV_DATA;
      ev.code = static_cast<uint16_t>(size);
      if (size) ev.data.assign(data, data + size);
      return 0;
    case (4 << 8) | 242:
    case (5 << 8) | 242:
      ev.kind = KV_EV_TAG_VARS;
      if (get_tag_vars(ev.tag_vars, data, size) != 0) return malformed(ev);
      return 0;
    default:
      ev.kind = KV_EV_OTHER;
      return 0;
  }
}

namespace {

void trace_event(const kv_active_entry& reply, const kv_event& ev) {
  if (debug_level == 0) return;
  const uint8_t* data = reply.data();
  const size_t size = reply.size();
  if (reply.flags & KV_ERROR) return;
  const int pair = (reply.command << 8) | reply.subcommand;
  if (pair == ((1 << 8) | 8) && ev.kind == KV_EV_PRINTER_ENTRY) {
    dump_printer_entry(ev.entry, data, size);
  } else if (pair == ((2 << 8) | 7) && ev.kind == KV_EV_PANEL) {
    kv_panel again;
    size_t attr_index = 0;
    kv_decode_panel(data, size, again, &attr_index);
    dump_panel(ev.panel, data, size, attr_index);
  } else if (pair == ((3 << 8) | 4)) {
    if (ev.kind == KV_EV_ERROR && ev.code == KV_ERR_EMPTY_STATUS)
      debug_printf("| process_response: CURRENT STATUS with an item count of 0\n");
    else if (ev.kind == KV_EV_STATUS || ev.code == KV_ERR_MALFORMED)
      dump_status_reply(data, size, 1);
  } else if (reply.subcommand == 242 && (reply.command == KV_PRINTER || reply.command == KV_ADAPTER)) {
    dump_tag_vars_reply(reply.command, data, size);
  }
}

}  // namespace

void kv_deliver_reply(kv_active_entry& reply) {
  // The form follows the request, never the reply: a raw request may be answered by an error
  // reply or an unexpected pair, and its callback still expects the record.
  if (kv_is_raw_request(reply.request_command, reply.request_subcommand)) {
    if (!reply.callback.raw) return;
    // (1, 1) is the server's way of failing a raw request.
    if (reply.command == KV_PRINTER_LIST && reply.subcommand == 1)
      reply.callback.raw(nullptr, reply.user_data);
    else
      reply.callback.raw(&reply, reply.user_data);
    return;
  }

  kv_event ev;
  kv_decode_reply(reply.command, reply.subcommand, reply.flags, reply.data(), reply.size(), ev);
  trace_event(reply, ev);

  kv_callback callback = reply.callback;
  kv_user_data user = reply.user_data;

  if (is_unregister_reply(reply.command, reply.subcommand)) {
    const uint8_t cmd = reply.command;
    const uint8_t reg_sub = registration_subcommand(cmd);
    const bool ok = !(reply.flags & KV_ERROR);
    // A server that answers on both identifiers sends two replies; the one that comes second
    // finds its session ended by the first and is not delivered again.
    if (!kv_session_find(reply.cli_ident)) return;
    if (reply.request_command == cmd && reply.request_subcommand == reg_sub) {
      // The server answered on the registration's identifier: the registration ends, and the
      // answer belongs to the unregister request for that printer that is waiting for it.
      std::optional<kv_adapter> printer = detail::request_adapter(reply.cli_ident, cmd, reg_sub);
      uint16_t waiting = 0;
      bool is_waiting = false;
      if (printer)
        if (std::optional<uint16_t> w = detail::take_unregister(cmd, *printer)) {
          waiting = *w;
          is_waiting = true;
        }
      if (ok) {
        if (printer) detail::end_registrations(cmd, *printer);
        detail::end_registration(reply.cli_ident);
      }
      if (is_waiting) {
        if (kv_session* s = kv_session_find(waiting)) {
          callback = s->callback;
          user = s->user_data;
        }
        detail::forget_request(waiting);
        kv_sentq_remove(waiting);
        kv_session_remove(waiting, 1);
      }
    } else {
      // Answered on its own identifier: the registrations of the printer it names end with it.
      if (ok && reply.request_command == cmd && reply.request_subcommand == reply.subcommand)
        if (std::optional<kv_adapter> printer = detail::request_adapter(reply.cli_ident, cmd, reply.subcommand))
          detail::end_registrations(cmd, *printer);
      detail::forget_request(reply.cli_ident);
      if (ok) kv_session_remove(reply.cli_ident, 1);
    }
  }

  if (callback.event) callback.event(&ev, user);
}

}  // namespace kv
