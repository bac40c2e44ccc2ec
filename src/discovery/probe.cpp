// The per-host probe: SNMP first, then NPA for the maker's print servers; each probe ends once.
#include "discovery/probe.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "client/trace.h"
#include "discovery/cmib.h"
#include "discovery/npa.h"
#include "discovery/settings.h"
#include "discovery/sweep.h"
#include "discovery/table.h"

namespace kv {
namespace {

// Works out what printer or print server sits at an address through a chain of questions, where
// one answer picks the next. start_probe opens an SNMP session and sends the first GET;
// reply_callback turns the outcome into an error code and runs the continuation stored with the
// request, which reports a printer, sends a further GET or moves on to NPA. One probe_state
// travels down the chain until end_probe frees it and calls probe_done. Finished sessions wait in
// to_close for snmp_close_finished_sessions.
const char* const kNumPorts = ".iso.org.dod.internet.private.enterprises.vantrel.adapter.vtrhdwr.vtrhdwrNumPorts.0";
const char* const kCardEC = ".iso.org.dod.internet.private.enterprises.vantrel.adapter.opsys.opsysCardEC.0";
const char* const kPrinterName =
    ".iso.org.dod.internet.private.enterprises.vantrel.printer.prtgen.prtgenInfoTable.prtgenInfoEntry."
    "prtgenPrinterName.1";
const char* const kSysDescr = ".iso.org.dod.internet.mgmt.mib-2.system.sysDescr.0";
const char* const kStatusId =
    ".iso.org.dod.internet.private.enterprises.hp.nm.hp_system.net_peripheral.net_printer.generalDeviceStatus."
    "gdStatusId.0";

const char* const kRule = "+------------------------------------------\n";
constexpr uint8_t kNpaPortByte = 0x29;

struct probe_state {
  std::string address;
  bool ended = false;
};

struct snmp_request_ctx;
// error 0 good reply, 1..5 the SNMP error status, -1 time-out or send failure. Returns 1 when a
// further request was sent on the session, 2 when the host is done with SNMP.
using snmp_continuation = int (*)(int error, netsnmp_session* s, netsnmp_variable_list* vars, snmp_request_ctx* ctx);

struct snmp_request_ctx {
  snmp_continuation cont = nullptr;
  // send_get fills slot 0 alone; on_card uses it to carry the adapter type, 1 or 2, to
  // on_printer_name.
  intptr_t user[4] = {0, 0, 0, 0};
  // Borrowed, not owned: the context stays until its session closes, but end_probe may delete the
  // probe earlier, so nothing may follow this pointer once the continuation has returned.
  probe_state* probe = nullptr;
  bool done = false;         // its continuation has run
  bool send_failed = false;  // the library reported the first send as failed
};

// The request being handed to the library right now: a failure the library reports through
// the callback before snmp_async_send returns belongs to the sender, not to the continuation.
snmp_request_ctx* sending = nullptr;

// Sessions are never closed inside the library's own callbacks: the library still walks the
// session's request list around them.
std::vector<netsnmp_session*> to_close;
// Request contexts live until their session is closed: the library may call a request's
// callback again (a request it still holds after a reply that was no response, or on close).
std::map<netsnmp_session*, std::vector<std::unique_ptr<snmp_request_ctx>>> contexts;

// Keeps the list free of duplicates: snmp_close frees the session, so a second entry would make
// the closing pass use freed memory.
void close_later(netsnmp_session* s) {
  if (std::find(to_close.begin(), to_close.end(), s) == to_close.end()) to_close.push_back(s);
}

// Deletes the state before calling probe_done, which may at once start a probe for another
// address. Callers must take what they need from p first and not touch it afterwards.
void end_probe(probe_state* p) {
  if (!p || p->ended) return;
  p->ended = true;
  delete p;
  probe_done();
}

// Copies by length, because SNMP strings carry no terminating NUL and may hold zero bytes. Other
// types and empty values both give an empty string.
std::string value_text(const netsnmp_variable_list* v) {
  if (!v || !v->val.string || v->val_len == 0) return "";
  if (v->type == ASN_OCTET_STR || v->type == ASN_OPAQUE)
    return std::string(reinterpret_cast<const char*>(v->val.string), v->val_len);
  return "";
}

// The library keeps integers in a long, so a shorter value is not read and counts as 0. A type
// outside the list also gives 0, which on_card then passes on as the port count.
long value_integer(const netsnmp_variable_list* v) {
  if (!v || !v->val.integer || v->val_len < sizeof(long)) return 0;
  switch (v->type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
      return *v->val.integer;
    default:
      return 0;
  }
}

std::string oid_text(const oid* o, size_t len) {
  std::vector<uint32_t> v(o, o + len);
  return object_id_text(loaded_mib(), v.data(), v.size());
}

std::string variable_text(const netsnmp_variable_list* v) {
  std::string s = oid_text(v->name, v->name_length) + " = ";
  switch (v->type) {
    case ASN_INTEGER:
      return s + "INTEGER: " + std::to_string(value_integer(v)) + "\n";
    case ASN_OCTET_STR:
      return s + "STRING: \"" + clean_network_text(value_text(v)) + "\"\n";
    case ASN_NULL:
      return s + "NULL\n";
    default: {
      char b[32];
      std::snprintf(b, sizeof b, "type 0x%02x\n", v->type);
      return s + b;
    }
  }
}

void trace_request(netsnmp_pdu* pdu, const char* address, bool first) {
  if (!debug_on(QV_TRACE_SNMP_VARS)) return;
  debug_printf("%s", kRule);
  debug_printf(first ? "| Get the following SNMP Variables from %s:\n" : "| Gets the following SNMP Variables from %s:\n",
               address);
  for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable)
    debug_printf("| %s\n", oid_text(v->name, v->name_length).c_str());
  debug_printf("%s", kRule);
}

const char* error_name(long e) {
  switch (e) {
    case SNMP_ERR_TOOBIG: return "ERR_TOOBIG\n";
    case SNMP_ERR_NOSUCHNAME: return "ERR_NOSUCHNAME\n";
    case SNMP_ERR_BADVALUE: return "ERR_BADVALUE\n";
    case SNMP_ERR_READONLY: return "ERR_READONLY\n";
    default: return "ERR_GENERR\n";
  }
}

int reply_callback(int op, netsnmp_session* sess, int, netsnmp_pdu* pdu, void* magic) {
  auto* ctx = static_cast<snmp_request_ctx*>(magic);
  // The library may report the same request twice. A context that is done returns here, before its
  // probe pointer, which may be stale by then, is used.
  if (!ctx || ctx->done) return 1;
  ctx->done = true;
  // A failure reported while send_get is still inside snmp_async_send is just noted. Running the
  // continuation here would end the probe, and the code that called send_get would then end it a
  // second time.
  if (ctx == sending) {
    ctx->send_failed = true;
    return 1;
  }
  // Points into the probe's own string, which the continuation may free, so it is used before
  // ctx->cont is called and not after.
  const char* address = ctx->probe ? ctx->probe->address.c_str() : "";
  int error = -1;
  netsnmp_variable_list* vars = nullptr;
  if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu) {
    if (debug_on(QV_TRACE_SNMP_VARS | QV_TRACE_SWEEP)) debug_printf("| Got SNMP response from :%s\n", address);
    if (pdu->command != SNMP_MSG_RESPONSE) {
      // Not a GET response: an error in any case, reported with its status when it has one.
      error = pdu->errstat > 0 && pdu->errstat <= SNMP_ERR_GENERR ? static_cast<int>(pdu->errstat) : SNMP_ERR_GENERR;
      if (debug_on(QV_TRACE_SNMP_VARS)) debug_printf("| SNMP Error has occured on %s :%s", address, error_name(error));
    } else if (pdu->errstat != SNMP_ERR_NOERROR) {
      error = static_cast<int>(pdu->errstat);
      if (debug_on(QV_TRACE_SNMP_VARS)) debug_printf("| SNMP Error has occured on %s: %s", address, error_name(error));
    } else {
      error = 0;
      vars = pdu->variables;
      if (debug_on(QV_TRACE_SNMP_VARS)) {
        debug_printf("%s", kRule);
        debug_printf("| Got SNMP Variables from: %s\n", address);
        for (netsnmp_variable_list* v = vars; v; v = v->next_variable) debug_printf("| %s", variable_text(v).c_str());
        debug_printf("%s", kRule);
      }
    }
  } else if (debug_on(QV_TRACE_SNMP_VARS)) {
    debug_printf("| SNMP Timeout has occured\n");
  }
  int r = ctx->cont(error, sess, vars, ctx);
  // A result of 1 means that a further request is pending, so the session stays open. Otherwise it
  // is queued for closing, even when the probe itself lives on in the NPA stage.
  if (r != 1) close_later(sess);
  return 1;
}

bool add_oid(netsnmp_pdu* pdu, const char* name) {
  const mib_tree* t = loaded_mib();
  std::optional<std::vector<uint32_t>> o = t ? resolve_object_name(*t, name) : std::nullopt;
  if (!o) {
    std::printf("Invalid object identifier: %s\n", name);
    return false;
  }
  std::vector<oid> id(o->begin(), o->end());
  snmp_add_null_var(pdu, id.data(), id.size());
  return true;
}

// Sends one GET on an open session; false when it could not be sent.
bool send_get(netsnmp_session* s, netsnmp_pdu* pdu, snmp_continuation cont, probe_state* p, intptr_t user0,
              bool first) {
  // Traced before the send, because the library takes the PDU over and may free it.
  trace_request(pdu, p->address.c_str(), first);
  auto owned = std::make_unique<snmp_request_ctx>();
  snmp_request_ctx* ctx = owned.get();
  ctx->cont = cont;
  ctx->user[0] = user0;
  ctx->probe = p;
  // The session's list owns the context before the send starts, as the library may call back with
  // it before snmp_async_send returns.
  auto& list = contexts[s];
  list.push_back(std::move(owned));
  sending = ctx;
  const int id = snmp_async_send(s, pdu, reply_callback, ctx);
  sending = nullptr;
  // A failure shows in two ways. With id 0 the library has not taken the PDU, so it is freed here;
  // with another id and send_failed set the PDU is the library's, and freeing it would be a double
  // free.
  if (id == 0 || ctx->send_failed) {
    if (debug_on(QV_TRACE_SWEEP)) debug_printf("| SNMP network send error\n");
    if (id == 0) snmp_free_pdu(pdu);
    ctx->done = true;  // kept until the session closes, in case the library still names it
    return false;
  }
  return true;
}

netsnmp_pdu* get_pdu(std::initializer_list<const char*> names) {
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
  for (const char* n : names) add_oid(pdu, n);
  return pdu;
}

// A further GET on the host's session: 1 sent, else the probe ends (2).
int get_more(netsnmp_session* s, const char* name, snmp_continuation cont, probe_state* p, intptr_t user0 = 0) {
  // Once the GET is sent, the next continuation is responsible for the probe. On failure the probe
  // is gone, so the calling continuation must return this result without touching p.
  if (send_get(s, get_pdu({name}), cont, p, user0, false)) return 1;
  end_probe(p);
  return 2;
}

// ---- NPA stage ------------------------------------------------------------------------------

struct probe_context {
  sockaddr_in host{};
  int ports = 0;
  std::string address;
  uint16_t model = 0xFFFF;
  int kinds[3] = {0, 0, 0};
  probe_state* probe = nullptr;
};

// Takes the probe out of the context before deleting it. An NPA callback either calls this or
// sends the next request, which keeps the end of the probe to a single call.
void npa_end(probe_context* c) {
  probe_state* p = c->probe;
  delete c;
  end_probe(p);
}

// 0x84 is a failure just when data_error_too is set. on_model_reply leaves it unset, because
// npa_model_from_reply can turn that status into the no-model value and the probe goes on.
bool failed_status(uint8_t st, bool data_error_too) {
  return st == NPA_TIMEOUT || st == NPA_CONNECT_TIMEOUT || st == 0x80 || st == 0x88 || (data_error_too && st == 0x84);
}

// Hands c to the callback as its context; callers make this their last use of c.
void npa_request(probe_context* c, const std::vector<uint8_t>& data, npa_callback cb) {
  npa_send(c->host, kNpaPortByte, 1, 0xE0, 0xD7, data.data(), data.size(), 1, cb, c);
}

void on_ports_reply(npa_session& s) {
  auto* c = static_cast<probe_context*>(s.context);
  if (failed_status(s.status, true)) return npa_end(c);
  // The type combines what three replies brought: the port count from SNMP, the model from the
  // first NPA reply and the number of kind 1 ports from the second. The returned ports share it.
  int type = npa_adapter_type(c->ports, c->model, c->kinds[1]);
  for (const npa_found_port& f : npa_ports_from_reply(s.data(), qv_settings().ignore_port_states))
    report_printer(c->address, f.digit, type, f.model);
  npa_end(c);
}

void on_port_list_reply(npa_session& s) {
  auto* c = static_cast<probe_context*>(s.context);
  if (failed_status(s.status, true)) return npa_end(c);
  npa_port_plan plan = npa_plan_ports(s.data());
  if (!plan.ok) return npa_end(c);
  std::copy(plan.kinds, plan.kinds + 3, c->kinds);
  npa_request(c, plan.request, on_ports_reply);
}

void on_model_reply(npa_session& s) {
  auto* c = static_cast<probe_context*>(s.context);
  if (failed_status(s.status, false)) return npa_end(c);
  c->model = npa_model_from_reply(s.status, s.data());
  npa_request(c, {0x00, 0x06, 0x0C}, on_port_list_reply);
}

// Takes the probe over from SNMP: on_card returns 2 right after this, so the session closes while
// the probe goes on, and from here npa_end is what ends it.
void start_npa_stage(probe_state* p, int ports) {
  auto* c = new probe_context;
  c->ports = ports;
  c->address = p->address;
  c->probe = p;
  c->host.sin_family = AF_INET;
  c->host.sin_port = htons(NPA_PORT);
  addrinfo hints{}, *res = nullptr;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  // A numeric address is used directly, a name is looked up, and a failed lookup ends the probe.
  // AF_INET in the hints is what makes the cast to sockaddr_in valid.
  if (inet_aton(p->address.c_str(), &c->host.sin_addr) == 0) {
    if (getaddrinfo(p->address.c_str(), nullptr, &hints, &res) != 0 || !res) return npa_end(c);
    c->host.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
  }
  npa_request(c, {0x00, 0x06, 0x15}, on_model_reply);
}

// ---- SNMP continuations ---------------------------------------------------------------------

int on_status_id(int error, netsnmp_session*, netsnmp_variable_list* vars, snmp_request_ctx* ctx) {
  if (error == 0 && vars) report_printer(ctx->probe->address, 1, 5, jetdirect_model(value_text(vars)));
  end_probe(ctx->probe);
  return 2;
}

int on_description(int error, netsnmp_session* s, netsnmp_variable_list* vars, snmp_request_ctx* ctx) {
  probe_state* p = ctx->probe;
  if (error != 0 || !vars) {
    end_probe(p);
    return 2;
  }
  description_class c = classify_description(value_text(vars));
  // Type 5 comes without a model, so one more GET asks for it. The other positive types already
  // hold theirs, and -1 ends the probe with no report.
  if (c.type == 5) return get_more(s, kStatusId, on_status_id, p);
  if (c.type > 0) report_printer(p->address, 1, c.type, c.model);
  end_probe(p);
  return 2;
}

int on_printer_name(int error, netsnmp_session*, netsnmp_variable_list* vars, snmp_request_ctx* ctx) {
  if (error == 0 && vars) report_printer(ctx->probe->address, 1, static_cast<int>(ctx->user[0]), value_text(vars));
  end_probe(ctx->probe);
  return 2;
}

int on_card(int error, netsnmp_session* s, netsnmp_variable_list* vars, snmp_request_ctx* ctx) {
  probe_state* p = ctx->probe;
  // SNMPv1 rejects a whole GET when one variable is unknown, so this error says that the host
  // lacks at least one of the two adapter variables. The standard system description is asked for
  // instead.
  if (error == SNMP_ERR_NOSUCHNAME) return get_more(s, kSysDescr, on_description, p);
  if (error != 0 || !vars || vars->val_len == 0) {
    end_probe(p);
    return 2;
  }
  int ports = static_cast<int>(value_integer(vars));
  netsnmp_variable_list* card_var = vars->next_variable;
  if (!card_var || card_var->val_len == 0) {
    end_probe(p);
    return 2;
  }
  std::string card = value_text(card_var);
  // Two card identifiers lead to the printer name with type 1 or 2. Other values, even one that is
  // not a string, go to the NPA stage.
  if (card == "736204D") return get_more(s, kPrinterName, on_printer_name, p, 1);
  if (card == "CB_OR_1") return get_more(s, kPrinterName, on_printer_name, p, 2);
  start_npa_stage(p, ports);
  return 2;
}

}  // namespace

int start_probe(const std::string& address_text) {
  const discovery_settings& st = qv_settings();
  netsnmp_session tmpl;
  snmp_sess_init(&tmpl);
  tmpl.version = SNMP_VERSION_1;
  std::string peer = address_text;
  tmpl.peername = peer.data();
  std::string community = st.read_community;
  tmpl.community = reinterpret_cast<u_char*>(community.data());
  tmpl.community_len = community.size();
  tmpl.retries = st.snmp_retries;
  tmpl.timeout = static_cast<long>(st.snmp_timeout_us);
  // snmp_open copies the template with its peer name and community, so the local strings may go
  // out of scope. With the default 4 retries a silent host is asked five times.
  netsnmp_session* s = snmp_open(&tmpl);
  if (!s) return -1;
  auto* p = new probe_state{address_text, false};
  if (!send_get(s, get_pdu({kNumPorts, kCardEC}), on_card, p, 0, true)) {
    // Deleted directly, not through end_probe: the caller has not counted this probe as
    // outstanding yet, so probe_done would subtract one too many.
    delete p;
    snmp_close(s);
    contexts.erase(s);
    return -1;
  }
  return 0;
}

void snmp_close_finished_sessions() {
  std::vector<netsnmp_session*> v;
  // Swapping first means that a session queued during the closing waits for the next pass and does
  // not disturb this loop.
  v.swap(to_close);
  for (netsnmp_session* s : v) {
    snmp_close(s);
    contexts.erase(s);
  }
}

// 0xFFFF means no model was reported, 0 that the number is not known here; npa_adapter_type treats
// them differently. The number is big-endian in bytes 4 and 5: 0x01 0x10 is 0x110 and gives 22,
// while 0x01 0x80 gives 0.
uint16_t npa_model_from_reply(uint8_t status, const std::vector<uint8_t>& d) {
  const size_t n = d.size();
  if (n >= 4 && d[3] == 4 && (status == 0x84 || n == 4)) return 0xFFFF;
  if (n < 6) return 0xFFFF;  // too short to carry the model
  const unsigned v = static_cast<unsigned>(d[4]) << 8 | d[5];
  switch (v) {
    case 0: return 7;
    case 1: return 16;
    case 2: return 15;
    case 0x80:
    case 0x81: return 9;
    case 0x82: return 2;
    case 0x83: return 1;
    case 0x100: return 21;
    default: return v >= 0x101 && v <= 0x17F ? 22 : 0;
  }
}

npa_port_plan npa_plan_ports(const std::vector<uint8_t>& d) {
  npa_port_plan plan;
  plan.request.push_back(0x00);
  // Eight two-byte slots follow a 4-byte header, so 20 bytes are needed. Kinds 1, 0xFF, 1 and then
  // 0xFF to the end build the request 00 81 02 81 01 82 02 82 01.
  if (d.size() < 4 + 16) {
    plan.ok = false;
    return plan;
  }
  for (size_t i = 0; i < 8; ++i) {
    const uint8_t kind = d[4 + 2 * i];
    switch (kind) {
      case 0:
        // The order of the two pairs matters: npa_ports_from_reply takes a group's first answer as
        // the state and its second as the model text. Further slots of this kind are counted but
        // not asked for again.
        if (plan.kinds[0]++ == 0) plan.request.insert(plan.request.end(), {0x91, 2, 0x91, 1});
        break;
      case 1: {
        int c = ++plan.kinds[1];
        if (c <= 2) {
          uint8_t g = static_cast<uint8_t>(0x80 + c);
          plan.request.insert(plan.request.end(), {g, 2, g, 1});
        }
        break;
      }
      case 2:
        if (plan.kinds[2]++ == 0) plan.request.insert(plan.request.end(), {0x10, 3, 0x10, 2});
        break;
      case 0xFF:  // no port in this slot
        break;
      default:
        plan.ok = false;
        return plan;
    }
  }
  return plan;
}

int npa_adapter_type(int ports, uint16_t model, int kind1_ports) {
  // Without a model the port count decides: 1 or 2 ports give 3, 3 ports give 4.
  if (model == 0xFFFF) return ports == 1 || ports == 2 ? 3 : ports == 3 ? 4 : 0;
  // A single port of kind 1 has its own table: model 9 gives 8 here, but 0 when no kind 1 port was
  // seen.
  if (ports == 1 && kind1_ports > 0) {
    switch (model) {
      case 1: return 17;
      case 2: return 19;
      case 8:
      case 9: return 8;
      default: return 0;
    }
  }
  if (ports == 1) return model == 7 || model == 15 || model == 16 || model == 21 || model == 22 ? model : 0;
  if (ports == 2) return 9;
  if (ports == 3) return model == 1 ? 18 : model == 2 ? 20 : model == 9 ? 10 : 0;
  return 0;
}

std::vector<npa_found_port> npa_ports_from_reply(const std::vector<uint8_t>& d, bool ignore_states) {
  std::vector<npa_found_port> out;
  const size_t n = d.size();
  size_t pos = 1;
  // A port takes two records of group, index, length and data. pos stays at or below n, so n - pos
  // cannot wrap. 00 81 02 01 00 81 01 03 41 42 00 gives state 0, model AB and digit 1.
  while (pos < n) {
    if (n - pos < 3) break;
    const uint8_t group = d[pos];
    const size_t l1 = d[pos + 2];
    pos += 3;
    if (n - pos < l1) break;
    int state = l1 ? d[pos] : 0;
    pos += l1;
    if (n - pos < 3) break;
    const size_t l2 = d[pos + 2];
    pos += 3;
    std::string model;
    if (n - pos >= l2) {
      model.assign(reinterpret_cast<const char*>(d.data() + pos), l2);
      model = model.c_str();  // device texts are often NUL-padded
      pos += l2;
    } else {
      pos = n;
    }
    // Group 0x11 keeps its state even when states are ignored. State 1 drops a port before its
    // group is checked, so an unknown group in that state does not stop the walk.
    if (ignore_states && group != 0x11) state = 0;
    if (state == 1) continue;
    int digit = 0;
    switch (group) {
      case 0x10:
      case 0x11:
      case 0x80:
      case 0x81: digit = 1; break;
      case 0x82: digit = 2; break;
      case 0x91: digit = 9; break;
      default: return out;
    }
    if (digit == 9) continue;
    out.push_back({digit, model});
  }
  return out;
}

std::string jetdirect_model(const std::string& id) {
  size_t at = id.find("MODEL:");
  if (at == std::string::npos) return "Unknown Printer";
  // Skips the six characters of the key: MODEL:LaserJet 4;CLS gives LaserJet 4, and without a
  // semicolon the rest of the text is taken.
  at += 6;
  size_t end = id.find(';', at);
  return id.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

description_class classify_description(const std::string& d) {
  auto has = [&](const char* w) { return d.find(w) != std::string::npos; };
  if (has("JETDIRECT")) return {5, ""};
  if (has("Xerox") && has("DocuPrint")) return {13, d};
  if (has("KYOCERA") || has("Kyocera")) return {14, d};
  // A text with IBM that fails the inner test stops here and is not tried as a Tektronix.
  if (has("IBM")) {
    if ((has("Network") && has("Printer")) || has("InfoPrint")) return {11, d};
    return {-1, ""};
  }
  if (has("Tektronix") && has("Phaser")) {
    // The comma is looked for after Phaser, so an earlier one does not cut the name: Tektronix
    // Phaser 560, v1 becomes Tektronix Phaser 560.
    size_t comma = d.find(',', d.find("Phaser"));
    return {12, comma == std::string::npos ? d : d.substr(0, comma)};
  }
  return {-1, ""};
}

}  // namespace kv
