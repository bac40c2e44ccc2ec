// Printer options of the printer tools and the listing and change engines of lsvtrprt and
// chvtrprt.
#include "printerlist/prtengine.h"

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "admin/personality.h"
#include "printerlist/plutil.h"
#include "printerlist/printerlist.h"
#include "printerlist/prtactions.h"
#include "admin/actions.h"
#include "admin/startup.h"
#include "client/requests.h"
#include "common/hooks.h"
#include "nls/nls.h"
#include "fields/options.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "fields/validators.h"
#include "tdd/tdd.h"

namespace kv {

namespace {

constexpr uint8_t ADAPTER_COMMAND = 5;

// Shared by the waiting code and the callbacks that kv_select runs. A caller fills in what it
// expects before sending a request, the callback records the outcome here, and the caller reads it
// once its wait has ended.
struct engine_state {
  // Set by readTagCallback for success and failure alike. It stands apart from the general reply
  // flag, which kvCallback also raises for unrelated replies.
  int read_done = 0;
  // Number of the printer whose status reply may end the wait. It has to be set before registering
  // or unregistering.
  int awaited = 0;
  uint16_t wanted_tag = 0;
  // The tag that was read, with its array markers if it has them, ready to be edited and sent
  // back. Empty means that the read failed or the tag was not in the reply.
  std::optional<tag_var_list> change;
  // Raised when a value accepted for the current printer needs a reset to take effect;
  // change_each_printer clears it before each printer.
  int needs_reset = 0;
  int explicit_reset = 0;
  int colon_output = 0;
  // Once set, an empty current list is left as it is and is not filled with every known printer.
  int printer_options_applied = 0;
};
engine_state& es() {
  static engine_state s;
  return s;
}

// Addresses without a port character show a blank, never a NUL byte.
char port_of(const printer_record* p) {
  const char c = p ? address_port(p->address.address) : 0;
  return c ? c : ' ';
}

// Gives an empty string when the host is missing or has no address, and uses only the first
// address of several. The longest result has 15 characters, so the buffer has room for it and its
// terminator.
std::string dotted(const printer_record* p) {
  if (!p || !p->host || p->host->addr_list.empty()) return {};
  const auto& a = p->host->addr_list[0];
  char buf[20];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
  return buf;
}

// Control characters from the network never reach the terminal.
std::string clean(std::string text) {
  // The cast matters where char is signed: a byte such as 0xC3 would otherwise count as negative,
  // fall below 0x20 and be blanked, which would break accented text. Tabs and line ends become
  // blanks too, so a status stays on its row.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return text;
}

// Runs the protocol loop until the flag is set; a failed wait or a signal ends it.
void wait_for(const std::function<bool()>& done) {
  // The condition is tested before the first kv_select, so a reply that is already in costs no
  // wait. Nothing tells the caller why the wait ended, so callers look at the resulting state
  // afterwards.
  while (!done() && !is_shutting_down()) {
    if (kv_select(-1, 0, 0) < 0) break;
    poll_signals();
  }
}
// Clears the flag after the request has been issued, so it suits requests whose reply comes
// through the loop. Where a reply might come from inside the call itself, clear the flag before
// sending, as print_area does.
void wait_reply() {
  setReplyArrived(0);
  wait_for([] { return getReplyArrived() != 0; });
}

// Takes a copy of the list, so that callbacks which change the current list during a wait do not
// upset the caller's loop. The pointers are borrowed, and nodes that are not printers are left
// out.
std::vector<printer_record*> current_printers() {
  std::vector<printer_record*> out;
  if (ptr_list* l = getCurrentPrinters())
    for (int32_t i = 0; i < l->size(); ++i)
      if (printer_record* p = printer_of(l->at(i))) out.push_back(p);
  return out;
}

void wait_pending_empty() {
  wait_for([] { return !getPendingPrinters() || getPendingPrinters()->empty(); });
}

// A printer still without a report at the end of the wait shows the caller's own word instead of a
// text that suggests progress. The comparison is made on the raw text, before control characters
// are replaced.
std::string status_text(printer_record* p, const char* retrieving) {
  std::string text = printer_status_text(printer_status(p));
  if (text == "Retrieving...") return retrieving;
  return clean(text);
}

// A second report may never come: the second wait gives up after a few seconds.
constexpr long SECOND_WAIT_SECONDS = 5;

// Registers only when needed and waits for the first report. With `twice` it also gives a later
// report a few seconds to replace the first one.
void register_and_wait(printer_record* p, bool twice) {
  es().awaited = p->number;
  status_record* st = printer_status(p);
  if (st && st->registered) {
    // Registered already by the entry's arrival: wait for its first report only.
    setReplyArrived(0);
    // With nothing pending the report is already here, and waiting for another reply could block
    // for good.
    wait_for([st] { return st->pending == 0 || getReplyArrived() != 0; });
  } else {
    register_status(p, statusWaitCallback);
    wait_reply();
  }
  if (!twice) return;
  setReplyArrived(0);
  // The clock counts whole seconds, so the wait lasts between four and five: begun at 100.9 it
  // ends when the clock reaches 105.
  const long end = static_cast<long>(std::time(nullptr)) + SECOND_WAIT_SECONDS;
  while (!getReplyArrived() && !is_shutting_down() && std::time(nullptr) < end) {
    if (kv_select(-1, 0, 200000) < 0) break;
    poll_signals();
  }
}
void unregister_and_wait(printer_record* p) {
  es().awaited = p->number;
  // A negative result means that the request was not sent, so no reply would ever end the wait.
  if (unregister_status(p, statusWaitCallback) >= 0) wait_reply();
}

std::string dashes(size_t n) { return std::string(n, '-'); }

// ---- layouts --------------------------------------------------------------------------------------
int long_layout() {
  auto printers = current_printers();
  const bool colon = es().colon_output;
  // Colon output is meant for programs and has no heading. An empty list has none either, since
  // finish_listing then prints its message alone.
  if (!colon && !printers.empty()) {
    std::printf("%-16.16s  %-15.15s  %-4.4s %-14.14s  %-26.26s\n", nls_message(459).c_str(),
                nls_message(664).c_str(), nls_message(690).c_str(), nls_message(592).c_str(),
                nls_message(411).c_str());
    std::printf("%16.16s  %15.15s  %4.4s %14.14s  %26.26s\n", dashes(16).c_str(), dashes(15).c_str(),
                dashes(4).c_str(), dashes(14).c_str(), dashes(26).c_str());
  }
  for (printer_record* p : printers) {
    if (!(p->address.features & REG_STATUS)) {
      // Named like the other rows, so that the administrator knows which printer it is.
      if (colon)
        std::printf("%s:Unable to register with server for status!\n", printer_host_name(p).c_str());
      else
        std::printf("%-16.16s  Unable to register with server for status!\n", printer_host_name(p).c_str());
      continue;
    }
    // The second wait is kept for a single printer; with 20 printers it could add well over a
    // minute. Adapter type 2 goes without it even when alone.
    register_and_wait(p, printers.size() == 1 && p->address.adapter_type != 2);
    // The record is looked up again, as the callbacks that ran during the wait may have changed
    // it. Without one there is nothing to unregister.
    if (!printer_status(p)) {
      std::printf("NO STATUS: %s\n", printer_host_name(p).c_str());
      continue;
    }
    const std::string host = printer_host_name(p), ip = dotted(p), model = adapter_model_name(p->address.adapter_type),
                      state = status_text(p, "offline");
    if (colon)
      std::printf("%s:%s:%c:%s:%s\n", host.c_str(), ip.c_str(), port_of(p), model.c_str(), state.c_str());
    else
      std::printf("%-16.16s  %-15.15s   %c   %-14.14s  %-26.26s\n", host.c_str(), ip.c_str(), port_of(p),
                  model.c_str(), state.c_str());
    unregister_and_wait(p);
  }
  // Counts the printers, not the full rows, so a list on which no printer offers a status still
  // ends with 0.
  return finish_listing(static_cast<int>(printers.size()));
}

int short_layout() {
  auto printers = current_printers();
  const bool colon = es().colon_output;
  if (!colon && !printers.empty()) {
    std::printf("%-16.16s  %-4.4s  %-56.56s\n", nls_message(459).c_str(), nls_message(690).c_str(),
                nls_message(411).c_str());
    std::printf("%-16.16s  %-4.4s %56.56s\n", dashes(16).c_str(), dashes(4).c_str(), dashes(56).c_str());
  }
  for (printer_record* p : printers) {
    // Skipped without a word, unlike in the long layout, which prints a row saying that the
    // printer cannot register.
    if (!(p->address.features & REG_STATUS)) continue;
    register_and_wait(p, false);
    if (printer_status(p)) {
      const std::string state = status_text(p, "offline");
      if (colon) std::printf("%s:%c:%s\n", printer_host_name(p).c_str(), port_of(p), state.c_str());
      else std::printf("%-16.16s    %c   %s\n", printer_host_name(p).c_str(), port_of(p), state.c_str());
    }
    unregister_and_wait(p);
  }
  return finish_listing(static_cast<int>(printers.size()));
}

// Asks for one area of settings, which printTagVarsCallback prints as the reply comes in. It
// returns only after that reply, so areas asked for in turn come out in that order.
void print_area(printer_record* p, uint8_t area) {
  setReplyArrived(0);
  if (kv_get_tag_vars(ADAPTER_COMMAND, p->address.address, area, nullptr, printTagVarsCallback, p->number) < 0)
    return;
  wait_for([] { return getReplyArrived() != 0; });
}

int verbose_layout() {
  auto printers = current_printers();
  const std::string rule(79, '=');
  for (printer_record* p : printers) {
    std::printf("%s\n", rule.c_str());
    std::printf("%-45.45s%s\n", nls_message(459).c_str(), printer_host_name(p).c_str());
    std::printf("%-45.45s%c\n", nls_message(690).c_str(), port_of(p));
    // The next line goes to standard error, which is not buffered. Without the flush it could
    // appear ahead of the heading when both streams share a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "ADAPTER is %d\n", p->address.adapter_type);
    register_and_wait(p, printers.size() == 1);
    // Stays true when there is no status record, so that no settings are asked of a printer that
    // may not answer.
    bool down = true;
    if (status_record* st = printer_status(p)) {
      std::printf("%-45.45s%s\n", nls_message(411).c_str(), status_text(p, "Offline").c_str());
      // Both the alert level and the text have to say so; a printer at that level with another
      // text is still asked for its settings.
      down = status_alert_level(st) == ALERT_DOWN && printer_status_text(st) == "Down";
      unregister_and_wait(p);
    } else {
      std::printf("%-45.45s%s\n", nls_message(411).c_str(), nls_message(2174).c_str());
    }
    std::printf("\n");
    if (!down) {
      print_area(p, 0);
      const int t = p->address.adapter_type;
      // Area 0 is printed for every printer that is not down, the others only for types outside 5,
      // 6 and 11 to 14. Type 12 thus gets area 0 alone, while type 15 gets 0, 4, 5, 6, 7 and 2, in
      // that order.
      if (t != 5 && t != 6 && (t < 11 || t > 14))
        for (uint8_t area : {4, 5, 6, 7, 2}) print_area(p, area);
    }
    std::printf("%s\n\n", rule.c_str());
  }
  return finish_listing(static_cast<int>(printers.size()));
}

// Needs no status and sends no request of its own. A printer without a known address keeps its
// row, with the address left empty.
int ip_layout() {
  auto printers = current_printers();
  const bool colon = es().colon_output;
  if (!colon && !printers.empty()) {
    std::printf("%-35.35s     %-15.15s\n", nls_message(459).c_str(), nls_message(664).c_str());
    std::printf("%35.35s     %15.15s\n", dashes(35).c_str(), dashes(15).c_str());
  }
  for (printer_record* p : printers) {
    if (colon) std::printf("%s:%s\n", printer_host_name(p).c_str(), dotted(p).c_str());
    else std::printf("%-35.35s     %s\n", printer_host_name(p).c_str(), dotted(p).c_str());
  }
  return finish_listing(static_cast<int>(printers.size()));
}

int file_layout() {
  auto printers = current_printers();
  for (printer_record* p : printers) {
    auto model = adapter_file_name(p->address.adapter_type);
    // A type without a name is reported and gets no row, so whoever reads the output never meets
    // an empty model field.
    if (!model) {
      nls_report(2371, MSG_TYPE_INFO, "IA", "", printer_host_name(p), nls_message(421));
      continue;
    }
    std::printf(":%s:%s:%c:%s:\n", printer_host_name(p).c_str(), dotted(p).c_str(), port_of(p), model->c_str());
  }
  return finish_listing(static_cast<int>(printers.size()));
}

// An export in the -h address form. The write community is a secret and stays out of it: read
// back, the empty field gives the default.
int printer_layout() {
  auto printers = current_printers();
  for (printer_record* p : printers)
    std::printf("%s:%c:%s::%s\n", dotted(p).c_str(), port_of(p), printer_read_community(p).c_str(),
                printer_nickname(p).c_str());
  return finish_listing(static_cast<int>(printers.size()));
}

std::string tag_label(const tag_def& def) { return nls_resolve_reference(def.description); }

void print_pair(const tag_var& v) {
  const tag_def* def = tag_def_by_index(v.tag_index);
  // A tag that the dictionary does not know has neither label nor type, so it is passed over.
  if (!def) return;
  const std::string label = tag_label(*def);
  const char* l = label.c_str();
  switch (def->type) {
    case TAG_STRING:
      std::printf("%-45.45s%s\n", l, clean(v.text).c_str());
      break;
    case TAG_BYTE:
    case TAG_POSITIVE_INTEGER:
    case TAG_POSITIVE_LONG:
      std::printf("%-45.45s%u\n", l, v.value);
      break;
    case TAG_INTEGER:
      // Values are held unsigned. Narrowing to 16 bits brings the sign back: 65535 prints as -1.
      std::printf("%-45.45s%d\n", l, static_cast<int>(static_cast<int16_t>(v.value)));
      break;
    case TAG_LONG:
      std::printf("%-45.45s%d\n", l, static_cast<int32_t>(v.value));
      break;
    case TAG_IP_ADDRESS: {
      char dot[20];
      std::snprintf(dot, sizeof dot, "%u.%u.%u.%u", v.ip[0], v.ip[1], v.ip[2], v.ip[3]);
      // The host name when the address resolves, else the address.
      auto host = new_host_entry(dot);
      std::printf("%-45.45s%s\n", l, host ? host->name.c_str() : dot);
      break;
    }
    case TAG_ENUM_BYTE:
    case TAG_ENUM_LONG:
    case TAG_ENUM_WORD:
      // A value without a name in the dictionary prints no line at all.
      for (const tag_value_name& e : def->values)
        if (e.value == v.value) std::printf("%-45.45s%s\n", l, nls_resolve_reference(e.text).c_str());
      break;
    case TAG_MASK_BYTE:
    case TAG_MASK_LONG:
    case TAG_MASK_WORD: {
      std::string joined;
      // The names carry bit numbers counted from 1, not masks: a value of 5 has bits 1 and 3 set
      // and prints those two names joined by " | ". The range test keeps the shift between 0 and
      // 31, as shifting by more is undefined.
      for (const tag_value_name& e : def->values)
        if (e.value >= 1 && e.value <= 32 && (v.value >> (e.value - 1)) & 1u) {
          if (!joined.empty()) joined += " | ";
          joined += nls_resolve_reference(e.text);
        }
      std::printf("%-45.45s%s\n", l, joined.c_str());
      break;
    }
    case TAG_INDEX_OF_ARRAY:
      // A blank line sets each array element apart from the one before.
      std::printf("\n");
      break;
    default:
      break;
  }
}

bool is_marker(const tag_var& v, uint8_t type) {
  const tag_def* def = tag_def_by_index(v.tag_index);
  return def && def->type == type;
}

}  // namespace

namespace {
void all_known_current();
}  // namespace

// ---- model names ----------------------------------------------------------------------------------
std::string adapter_model_name(int type) {
  switch (type) {
    case 1: return nls_message(2850);
    case 2: return nls_message(2851);
    case 3: return nls_message(2853);
    case 4: return nls_message(323, "Vantrel Caboril Talby");
    case 5:
    case 6: return nls_message(309);
    case 7: return nls_message(2852);
    case 8: return nls_message(2854);
    case 9:
    case 10: return nls_message(2855);
    case 11: return nls_message(2775);
    case 12: return nls_message(2776);
    case 13: return nls_message(2777);
    case 14: return nls_message(2778);
    case 15: return nls_message(2825);
    case 16: return nls_message(2826);
    case 17: return nls_message(2846);
    case 18: return nls_message(2847);
    case 19: return nls_message(2848);
    case 20: return nls_message(2849);
    default: return nls_message(421);
  }
}

// Gives fixed names for the file listing where there are any, so these do not change with the
// message catalog. The other types from 5 to 20 borrow the catalog name, and anything else gives
// no value: type 6 takes message 309, type 21 nothing.
std::optional<std::string> adapter_file_name(int type) {
  switch (type) {
    case 1: return "Vantrel Caboril";
    case 2: return "Vantrel Caboril Orvin";
    case 3:
    case 4: return "Vantrel Caboril Talby";
    case 7: return "Vantrel Caboril Kesh";
    case 8: return "Vantrel Caboril Dunlo 1";
    case 9:
    case 10: return "Vantrel Caboril Dunlo 3";
    default:
      if (type >= 5 && type <= 20) return adapter_model_name(type);
      return std::nullopt;
  }
}

// ---- callbacks ------------------------------------------------------------------------------------
void statusWaitCallback(const kv_event* event, kv_user_data number) {
  if (!event) return;
  // kvCallback marks every reply; only these end the listing's wait.
  const int before = getReplyArrived();
  kvCallback(event, number);
  // Puts the flag back as it was, so that an interim report or another printer's reply, though
  // handled in full, does not end the wait.
  setReplyArrived(before);
  // Replies for other printers have been passed on to kvCallback by now; they just do not count
  // for this wait.
  if (static_cast<int>(number) != es().awaited) return;
  const int kind = event->status.kind;
  const bool status_done = event->kind == KV_EV_STATUS && event->status.state != KV_STATE_CHANGED &&
                           (kind == 0 || kind == 1 || kind == 2 || kind == 4 || kind == 5 || kind == 6);
  // The wait ends on an error, on an acknowledgement with code 12, or on a status of one of the
  // listed kinds whose state is not KV_STATE_CHANGED.
  if (event->kind == KV_EV_ERROR || (event->kind == KV_EV_ACK && event->code == 12) || status_done)
    setReplyArrived(1);
}

void printTagVarsCallback(const kv_event* event, kv_user_data number) {
  if (!event) return;
  setReplyArrived(1);
  if (event->kind == KV_EV_TAG_VARS) {
    for (const tag_var& v : event->tag_vars) print_pair(v);
    return;
  }
  // This error passes without a message, so an area that answers with it just adds nothing to the
  // listing. Other events go to kvCallback.
  if (event->kind == KV_EV_ERROR && event->code == 12) return;
  kvCallback(event, number);
  setReplyArrived(1);
}

// Cuts the reply for a whole area down to what has to be sent back for s.wanted_tag. From index,
// A, B, end with B wanted it keeps index, B, end, so the server can tell which array element is
// meant and the other settings are not written again.
void readTagCallback(const kv_event* event, kv_user_data number) {
  if (!event) return;
  auto& s = es();
  s.read_done = 1;
  setReplyArrived(1);
  if (event->kind != KV_EV_TAG_VARS) {
    s.change.reset();
    kvCallback(event, number);
    return;
  }
  const tag_var_list& vars = event->tag_vars;
  for (size_t i = 0; i < vars.size(); ++i) {
    // The first occurrence wins: if the tag appears in several array elements, only the earliest
    // is changed.
    if (vars[i].tag_index != s.wanted_tag) continue;
    tag_var_list change;
    // The array element the tag belongs to goes with it.
    for (size_t j = i; j-- > 0;)
      if (is_marker(vars[j], TAG_INDEX_OF_ARRAY)) {
        change.push_back(vars[j]);
        break;
      }
    const bool in_array = !change.empty();
    change.push_back(vars[i]);
    // The closing marker is sought only when an opening one was kept, so the two are sent as a
    // pair or not at all.
    if (in_array)
      for (size_t j = i + 1; j < vars.size(); ++j)
        if (is_marker(vars[j], TAG_END_ARRAY)) {
          change.push_back(vars[j]);
          break;
        }
    s.change = std::move(change);
    return;
  }
  s.change.reset();
}

// An acknowledgement is silent, and anything else goes to kvCallback. The flag is raised in both
// cases, so a refusal cannot leave change_printer_settings waiting.
void setTagCallback(const kv_event* event, kv_user_data number) {
  if (!event) return;
  if (event->kind != KV_EV_ACK) kvCallback(event, number);
  setReplyArrived(1);
  es().change.reset();
}

// ---- listing --------------------------------------------------------------------------------------
int finish_listing(int count) {
  // Shared by the listings and the change run: with no printer at all, message 661 is printed and
  // the result is -1.
  if (count > 0) return 0;
  nls_printf(661);
  return -1;
}

// Without -h or -G the printer options never ran: the tools work on every printer of the server.
void default_current_printers() {
  if (!es().printer_options_applied) all_known_current();
}

int list_printers() {
  default_current_printers();
  // Sorting has to follow this wait, because entries that arrive during it would otherwise land
  // behind the sorted ones.
  wait_pending_empty();
  sortPrinterList(getCurrentPrinters(), false);
  es().colon_output = take_option("lsvtrprt_output_type") == "colon";
  // A missing or unknown type falls through the comparisons below to the long layout.
  const std::string type = take_option("lsvtrprt_display_type");
  std::fflush(stdout);
  int r;
  if (type == "short_list") r = short_layout();
  else if (type == "verbose_list") r = verbose_layout();
  else if (type == "ip_list") r = ip_layout();
  else if (type == "file_list") r = file_layout();
  else if (type == "printer_list") r = printer_layout();
  else r = long_layout();
  std::fflush(stdout);
  return r;
}

// ---- changing -------------------------------------------------------------------------------------
namespace {
int check_value(const tag_def& d, tag_var& v, const std::string& text, const std::string& host);
}  // namespace

// Checks the text and, if it is acceptable, writes it into the wanted tag within `change`, leaving
// the array markers as they were read. Gives 1 when the change may be sent, otherwise 0.
int check_tag_value(tag_var_list& change, const std::string& text, const std::string& host) {
  auto& s = es();
  const tag_def* def = tag_def_by_index(s.wanted_tag);
  if (!def) return 0;
  tag_var* pair = nullptr;
  for (tag_var& v : change)
    if (v.tag_index == s.wanted_tag) pair = &v;
  if (!pair) return 0;
  const char* name = def->name.c_str();
  if (def->access == TAG_READ_ONLY) {
    nls_printf(680, name, host);
    return 0;
  }
  // The reset follows only a value that is going to be sent.
  const int accepted = check_value(*def, *pair, text, host);
  if (accepted && def->access == TAG_READ_WRITE_RESET) s.needs_reset = 1;
  return accepted;
}

namespace {
// Converts the text by the tag's type and touches `v` only on success. Most refusals print a
// message that names the text, the setting and the host.
int check_value(const tag_def& d, tag_var& v, const std::string& text, const std::string& host) {
  const tag_def* def = &d;
  tag_var* pair = &v;
  const char* name = def->name.c_str();
  auto number = [&](long long lo, long long hi) -> int {
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be a number: "12x" stops at the x and is refused. A number too large
    // even for long long also ends here, with message 683. For a byte, -1 gets 683 as well, while
    // 300 gets 682 below.
    if (text.empty() || *end || errno == ERANGE || n < lo) {
      nls_printf(683, text, name, host);
      return 0;
    }
    if (n > hi) {
      nls_printf(682, text, name, host);
      return 0;
    }
    // A negative number is stored as its 32-bit pattern, -1 as 4294967295; print_pair narrows it
    // back when it is shown.
    pair->value = static_cast<uint32_t>(n);
    return 1;
  };
  switch (def->type) {
    case TAG_STRING:
      if (text.size() < def->min_length) {
        nls_printf(735, text, name, host);
        return 0;
      }
      if (text.size() > def->max_length) {
        nls_printf(734, text, name, host);
        return 0;
      }
      pair->text = text;
      return 1;
    case TAG_BYTE:
      return number(0, 255);
    case TAG_INTEGER:
      // The limits are brought to the tag's own width and sign first; a minimum held as the bit
      // pattern 65535 then means -1 and not a huge number.
      return number(static_cast<int16_t>(def->min), static_cast<int16_t>(def->max));
    case TAG_LONG:
      return number(static_cast<int32_t>(def->min), static_cast<int32_t>(def->max));
    case TAG_POSITIVE_INTEGER:
      return number(static_cast<uint16_t>(def->min), static_cast<uint16_t>(def->max));
    case TAG_POSITIVE_LONG:
      return number(def->min, def->max);
    case TAG_IP_ADDRESS: {
      validator_fn valid = find_validator("valid_printer_host()");
      if (!valid || !valid(text)) return 0;
      auto resolved = new_host_entry(text);
      if (!resolved || resolved->addr_list.empty()) return 0;
      // A name that resolves to several addresses sets only the first.
      pair->ip = resolved->addr_list[0];
      return 1;
    }
    case TAG_ENUM_BYTE:
    case TAG_ENUM_LONG:
    case TAG_ENUM_WORD: {
      const tag_value_name* match = nullptr;
      for (const tag_value_name& e : def->values)
        if (nls_resolve_reference(e.text) == text) match = &e;
      if (!match) {
        nls_printf(750, text, name, host);
        return 0;
      }
      pair->value = match->value;
      return 1;
    }
    case TAG_INFORMATION:
    case TAG_INFORMATION_PARAM:
    case TAG_FLOAT:
      // Accepted without using the text: the tag goes back with the value that was read.
      return 1;
    default:
      nls_printf(680, name, host);
      return 0;
  }
}
}  // namespace

// Handles each option in turn: read the area, edit the one tag, write it back. A failed option
// does not stop the later ones, and those already written stay in force. Gives -1 if any failed,
// -2 if there was nothing to do, otherwise the number of options, which is 0 only for a run that
// just resets.
int change_printer_settings(printer_record* printer) {
  auto& s = es();
  // Newest first, as the options were put on the list.
  std::vector<option_entry> pairs(option_list().begin(), option_list().end());
  bool failed = false;
  for (const option_entry& pair : pairs) {
    const int index = tag_index_by_name(pair.name);
    const tag_def* def = index >= 0 ? tag_def_by_index(static_cast<uint16_t>(index)) : nullptr;
    if (!def) {
      // The server's dictionary has no such setting.
      nls_printf(680, pair.name, printer_host_name(printer));
      failed = true;
      continue;
    }
    // These three must be set before the request goes out, since readTagCallback searches for this
    // tag and leftovers from the previous option would pass for an answer.
    s.wanted_tag = static_cast<uint16_t>(index);
    s.change.reset();
    s.read_done = 0;
    const auto area = static_cast<uint8_t>(def->subcommand);
    if (kv_get_tag_vars(ADAPTER_COMMAND, printer->address.address, area, nullptr, readTagCallback, printer->number) < 0) {
      failed = true;
      continue;
    }
    wait_for([] { return es().read_done != 0; });
    // Also covers a wait cut short by a signal: no change has been stored then, so nothing is
    // sent.
    if (!s.change || !check_tag_value(*s.change, pair.value, printer_host_name(printer))) {
      failed = true;
      s.change.reset();
      continue;
    }
    setReplyArrived(0);
    if (kv_set_tag_vars(ADAPTER_COMMAND, printer->address.address, area, nullptr, *s.change, setTagCallback,
                        printer->number) < 0) {
      failed = true;
      continue;
    }
    wait_for([] { return getReplyArrived() != 0; });
  }
  if (failed) return -1;
  if (pairs.empty() && !s.explicit_reset) {
    nls_printf(678);
    return -2;
  }
  return static_cast<int>(pairs.size());
}

int change_each_printer() {
  auto& s = es();
  int result = 0;
  bool any_failed = false;
  int processed = 0;
  for (printer_record* p : current_printers()) {
    // -2 means that there are no options, which holds for every printer alike, so going on would
    // only repeat the message.
    if (result == -2) break;
    s.needs_reset = 0;
    result = change_printer_settings(p);
    ++processed;
    if (result < 0) any_failed = true;
    // The reset comes once, after all options of the printer, so that several such settings do not
    // restart it several times. It also happens when another option failed, as long as one that
    // needs it was accepted.
    if (s.explicit_reset || s.needs_reset) {
      setReplyArrived(0);
      if (kv_reset_adapter(p->address.address, resetAdapterCallback, p->number) >= 0)
        wait_for([] { return getReplyArrived() != 0; });
    }
  }
  // No printer matched: that, not the pairs, is what went wrong.
  if (processed == 0) return finish_listing(0);
  // A failed pair on any printer, or nothing to do, is a failure of the run.
  if (any_failed) return -1;
  if (result == 0 && !s.explicit_reset) {
    nls_printf(678);
    return -1;
  }
  return finish_listing(processed);
}

int change_printers() {
  default_current_printers();
  wait_pending_empty();
  // Taken off the list and dropped. change_printer_settings treats every entry still listed as the
  // name of a setting, so the control options have to go first.
  take_option("adpt_or_pri_tag");
  es().explicit_reset = take_option("reset_adapter") == "reset";
  std::fflush(stdout);
  int r = change_each_printer();
  std::fflush(stdout);
  return r;
}

// ---- printer options ------------------------------------------------------------------------------
namespace {
// Compares node pointers, not names or addresses. A null list contains nothing.
bool in_list(const ptr_list* list, const node* n) {
  if (list)
    for (int32_t i = 0; i < list->size(); ++i)
      if (list->at(i) == n) return true;
  return false;
}

void add_addresses(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    printer_address a = parse_printer_address(text);
    node* n = addPrinter(a.host, a.read_community, a.write_community, a.name.value_or(""));
    if (!n) continue;
    // The same printer given twice, or one that is already current, is reported and not listed
    // again, so it is not processed twice.
    if (in_list(getCurrentPrinters(), n)) {
      std::string host = a.host;
      char port = split_port(host);
      nls_report(230, MSG_TYPE_INFO, "CAST", "", host, port);
    } else {
      list_append(getCurrentPrinters(), n);
    }
  }
}

void all_known_current() {
  ptr_list* known = getPrinterList();
  if (!known) return;
  for (int32_t i = 0; i < known->size(); ++i)
    if (!in_list(getCurrentPrinters(), known->at(i))) list_append(getCurrentPrinters(), known->at(i));
}
}  // namespace

// Treats everything from `first` to the end of the line as addresses, then removes it together
// with the option before it. For "prog -h a b", `first` is 2: a and b are collected, three
// arguments go, and only the program name is left.
int take_host_options(int* argc, char** argv, int first) {
  std::vector<std::string> texts;
  for (int i = first; i < *argc; ++i) texts.emplace_back(argv[i]);
  if (first - 1 >= 1 && first - 1 < *argc) remove_arguments(argc, argv, first - 1, *argc - (first - 1));
  add_addresses(texts);
  return 0;
}

// With server_only set, just the server's name is taken from the view and no printer is added.
// Gives 0 on success and 1 on failure, and `server` may be null.
int read_printer_view_option(int* argc, char** argv, int server_only, std::string* server) {
  auto value = peek_option_value(argc, argv, "-v");
  if (!value) {
    nls_printf(2446);
    return 1;
  }
  std::vector<std::string> addresses;
  int count = 0;
  std::string name;
  if (!read_printer_view(*value, server_only ? nullptr : &addresses, &count, &name, server_only)) return 1;
  if (server_only) {
    if (server) *server = name;
    return 0;
  }
  add_addresses(addresses);
  return 0;
}

int take_printer_option(int* argc, char** argv) {
  auto value = take_option_value(argc, argv, "-G");
  if (!value) {
    nls_printf(264);
    return -1;
  }
  printer_address a = parse_printer_address(*value);
  std::string text = a.host;
  // Noted before split_port takes the text apart: it can supply a port where none was written, and
  // setPreselectedPrinter is told 0 in that case.
  const bool port_given = text.find(':') != std::string::npos;
  const char port = split_port(text);
  if (!port) return -1;
  node* kept = nullptr;
  std::unique_ptr<host_entry> host;
  // The pending list comes first. A printer found there is still on its way, so it is not added
  // again and `kept` stays null; the known list then ends up empty.
  if (!findPrinterByHost(text, port, &host, getPendingPrinters(), true)) {
    if (!host) return -1;
    kept = findPrinterByHost(text, port, nullptr, getPrinterList(), true);
    if (kept) {
      if (!in_list(getCurrentPrinters(), kept)) list_append(getCurrentPrinters(), kept);
    } else if (node* n = addPrinter(a.host, a.read_community, a.write_community, a.name.value_or(""))) {
      if (in_list(getCurrentPrinters(), n)) {
        nls_report(230, MSG_TYPE_INFO, "CAST", "", text, port);
        return -1;
      }
      kept = n;
      list_append(getCurrentPrinters(), n);
    }
  }
  // The known list narrows to the chosen printer; the others stay only where another list holds
  // them.
  if (ptr_list* known = getPrinterList()) {
    std::vector<node*> dropped;
    for (int32_t i = 0; i < known->size(); ++i)
      if (known->at(i) != kept) dropped.push_back(known->at(i));
    *known = ptr_list{};
    if (kept) list_append(known, kept);
    // Nodes are shared between the lists by pointer, so one is freed only when none of the other
    // three holds it. The known list has been emptied before this, so it keeps no freed node.
    for (node* n : dropped)
      if (!in_list(getCurrentPrinters(), n) && !in_list(getPendingPrinters(), n) &&
          !in_list(getRemovedPrinters(), n))
        free_printer_node(n);
  }
  setPreselectedPrinter(host.get(), port_given ? port : 0, text);
  return 0;
}

int apply_printer_options(int* argc, char** argv) {
  es().printer_options_applied = 1;
  const bool management = program_index() == PROG_KESTROVANE;
  bool applied = false;
  // A view takes precedence over -h and is looked for in one program only. If it cannot be read,
  // `applied` stays false and, without -G, every known printer is used.
  if (management && find_option(argc, argv, "-v") >= 0) {
    if (read_printer_view_option(argc, argv, 0, nullptr) == 0) {
      setViewFileGiven(1);
      applied = true;
    }
  } else if (int h = find_option(argc, argv, "-h"); h >= 0) {
    take_host_options(argc, argv, h + 1);
    if (management) setHostListGiven(1);
    applied = true;
  }
  // Looked up after -h has removed its arguments, so a -G written behind -h has already been read
  // as an address.
  const bool g = find_option(argc, argv, "-G") >= 0;
  if (!g && !applied) all_known_current();
  if (g) return take_printer_option(argc, argv);
  return 0;
}

// ---- binding --------------------------------------------------------------------------------------
void bind_printer_parts() {
  // Fills the request and engine slots through which other modules reach this code. The small
  // wrappers pass on only the event member of kv_callback, the form that the request functions
  // take.
  auto& rb = request_builders();
  rb.get_printer_entry = [](const kv_adapter& a, kv_callback cb, kv_user_data d) {
    return kv_get_printer_entry(a, cb.event, d);
  };
  rb.add_printer = [](const kv_adapter& a, const std::string& name, const std::string& read,
                      const std::string& write, kv_callback cb, kv_user_data d) {
    return kv_add_printer(a, name, read, write, cb.event, d);
  };
  rb.register_status = [](const kv_adapter& a, kv_callback cb, kv_user_data d) {
    return kv_register_status(a, cb.event, d);
  };
  rb.unregister_status = [](const kv_adapter& a, kv_callback cb, kv_user_data d) {
    return kv_unregister_status(a, cb.event, d);
  };
  rb.unregister_panel = [](const kv_adapter& a, kv_callback cb, kv_user_data d) {
    return kv_unregister_panel(a, cb.event, d);
  };
  rb.dispatcher = kvCallback;
  auto& p = parts();
  p.init_printer_lists = init_printer_lists;
  p.free_printer_lists = free_printer_lists;
  p.load_printer_list = loadServerPrinterList;
  p.get_printer_entries = readAllPrinterEntries;
  // The arguments are ignored: the engine reads its choices from the option list, which must be
  // filled before the call.
  p.lsvtrprt_engine = [](int*, char**) { return list_printers(); };
  p.chvtrprt_engine = [](int*, char**) { return change_printers(); };
  p.apply_printer_options = apply_printer_options;
  p.select_printer_or_adapter = select_printer_or_adapter;
  // The printer, print-server and launch actions live here; their slots are bound once the
  // registry has its names.
  p.register_actions = [] {
    register_actions();
    bind_printer_actions();
  };
}

namespace detail {
void reset_prtengine_for_tests() { es() = engine_state{}; }
// Lets readTagCallback and check_tag_value be run on their own, without the loop in
// change_printer_settings that normally sets the tag.
void set_wanted_tag(uint16_t tag_index) { es().wanted_tag = tag_index; }
const std::optional<tag_var_list>& change_chain() { return es().change; }
int needs_reset() { return es().needs_reset; }
}  // namespace detail

}  // namespace kv
