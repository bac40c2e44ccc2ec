// Numbered messages: built-in table, message catalog, language choice, safe formatting.
#include "nls/nls.h"

#include <nl_types.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/hooks.h"
#include "common/paths.h"
#include "nls/msg_modules.h"

namespace kv {

namespace {

// Indexed directly by message number, hence the extra entry; slot 0 is outside in_range.
msg_entry g_table[NLS_LAST + 1];
// Set by nls_init_table so that lookups fill the table on first use. nls_clear_table leaves it
// set, so a cleared table stays empty until nls_init_table runs again.
bool g_filled = false;

// The catalog: 0 not tried, -1 failed, 1 open (then g_catd is valid).
int g_state = 0;
nl_catd g_catd = reinterpret_cast<nl_catd>(-1);

// No value means the language has not been worked out yet.
std::optional<std::string>& cached_language() {
  static std::optional<std::string> lang;
  return lang;
}

void ensure_table() {
  if (!g_filled) nls_init_table();
}

bool in_range(int n) { return n >= NLS_FIRST && n <= NLS_LAST; }

// The language becomes one path component: anything that could leave the catalogs
// directory, or any character a locale name does not use, selects "C".
bool safe_language(const std::string& l) {
  // With no slash in the accepted characters either, "de_DE.UTF-8" passes while "../x" falls back
  // to "C".
  if (l.empty() || l == "." || l.find("..") != std::string::npos) return false;
  for (char c : l) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '.' || c == '@' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string compute_language() {
  if (running_secure()) return "C";
  const char* v = std::getenv("LANG");
  // LC_MESSAGES is read only when LANG is not set at all; a LANG that is set but empty gives "C"
  // at once.
  if (!v) v = std::getenv("LC_MESSAGES");
  if (!v || !*v) return "C";
  std::string l(v);
  return safe_language(l) ? l : "C";
}

void close_open_catalog() {
  // g_catd is valid only in state 1, so callers must change g_state after this call, not before
  // it.
  if (g_state == 1) catclose(g_catd);
  g_catd = reinterpret_cast<nl_catd>(-1);
}

}  // namespace

void nls_clear_table() {
  for (auto& e : g_table) e = {nullptr, nullptr};
}

void nls_init_table() {
  nls_clear_table();
  BANmsg(g_table);
  CATNmsg(g_table);
  CATPmsg(g_table);
  CATSmsg(g_table);
  CATWmsg(g_table);
  DDDmsg(g_table);
  DIGmsg(g_table);
  DSPmsg(g_table);
  FORmsg(g_table);
  GENmsg(g_table);
  HLPmsg(g_table);
  LDDmsg(g_table);
  VTRmsg(g_table);
  MUPDLmsg(g_table);
  KVmsg(g_table);
  KVDmsg(g_table);
  KVWEBmsg(g_table);
  QVSmsg(g_table);
  OPmsg(g_table);
  PADMmsg(g_table);
  PDDmsg(g_table);
  QSmsg(g_table);
  RESmsg(g_table);
  SCRmsg(g_table);
  SMITmsg(g_table);
  STAmsg(g_table);
  TDDmsg(g_table);
  TJSmsg(g_table);
  TRANmsg(g_table);
  UPDLmsg(g_table);
  // These rows are written after the modules, so they win over a module row with the same number.
  g_table[1] = {"NLSFirstValue", ""};
  g_table[2] = {"NLSErrorMsgNotOpened",
                "WARNING: Cannot open message catalog:\n\t%s\nContinuing with fallback messages.\n"};
  g_table[3] = {"NLSCannotFindMessage", "ERROR: cannot find message #%d.  Using fallback message.\n"};
  g_table[NLS_LAST] = {"NLSLastValue", ""};
  g_filled = true;
}

const msg_entry* nls_table() {
  ensure_table();
  return g_table;
}

const char* nls_default_text(int n) {
  ensure_table();
  return in_range(n) && g_table[n].text ? g_table[n].text : "";
}

const char* nls_key(int n) {
  ensure_table();
  return in_range(n) && g_table[n].key ? g_table[n].key : "";
}

int nls_strcmp(const char* a, const char* b) {
  if (!a || !b) return a == b ? 0 : (a ? -1 : 1);
  return std::strcmp(a, b);
}

size_t nls_strlen(const char* s) { return s ? std::strlen(s) : 0; }

int nls_number_by_name(std::string_view key) {
  ensure_table();
  // Numbers start at 1, which leaves 0 free to mean no match.
  for (int n = NLS_FIRST; n <= NLS_LAST; ++n)
    if (g_table[n].key && key == g_table[n].key) return n;
  return 0;
}

int nls_number_by_text(std::string_view text) {
  ensure_table();
  for (int n = NLS_FIRST; n <= NLS_LAST; ++n)
    if (g_table[n].text && text == g_table[n].text) return n;
  return 0;
}

// Worked out once and kept, so a later change of the environment has no effect until
// nls_reset_for_tests.
const std::string& nls_language() {
  auto& lang = cached_language();
  if (!lang) lang = compute_language();
  return *lang;
}

std::string nls_catalog_path() {
  return nls_root_prefix() + "/usr/kestrovane" + "/etc" + "/catalogs/" + nls_language() +
         "/Kestrovane.cat";
}

int nls_open_catalog(int report) {
  nls_init_table();
  // Runs on every call, even when the catalog is already open. It sets the locale of the whole
  // process, including the decimal point nls_format prints through snprintf.
  std::setlocale(LC_ALL, "");
  if (g_state != 0) return g_state == 1 ? 1 : 0;  // opened or failed once: never retried
  std::string path = nls_catalog_path();
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // The name contains slashes, so catopen takes it as a path and does not search NLSPATH.
    nl_catd c = catopen(path.c_str(), 0);
    if (c != reinterpret_cast<nl_catd>(-1)) {
      g_catd = c;
      g_state = 1;
      return 1;
    }
  }
  // Must be set before the report: nls_report looks up message 2 through nls_text, which then uses
  // the built-in text, and a further open attempt returns at once.
  g_state = -1;
  if (report) nls_report(2, 6, "Catalogue Not Opened.", nullptr, path);
  return 0;
}

void nls_close_catalog() {
  close_open_catalog();
  // Back to not tried, so the next nls_open_catalog looks for the file again.
  g_state = 0;
}

void nls_set_catalog(int state) {
  if (state == 1) return;  // only an open that succeeded makes a catalog
  close_open_catalog();
  g_state = state == -1 ? -1 : 0;
}

int nls_get_catalog() { return g_state; }

const char* nls_text(int n) {
  const char* builtin = nls_default_text(n);
  if (g_state != 1 || !in_range(n)) return builtin;
  const char* c = catgets(g_catd, 1, n, builtin);
  // catgets hands back the builtin pointer itself when the catalog has no such message, so
  // comparing addresses is enough.
  if (!c || !*c || c == builtin) return builtin;
  // A catalog text that takes other arguments than the built-in one would read what the
  // caller never passed: it is not used.
  auto theirs = nls_conversions(c);
  // Order matters as well as kind: "%s of %d" gives "si" and cannot replace "%d of %s", which
  // gives "is".
  if (!theirs || theirs != nls_conversions(builtin)) return builtin;
  return c;
}

std::string nls_vmessage(int n, std::span<const msg_arg> args) { return nls_format(nls_text(n), args); }

void nls_vreport(int n, int type, const char* code, const char* detail, std::span<const msg_arg> args) {
  std::string text = nls_vmessage(n, args);
  show_message(text.c_str(), type, code, detail);
}

void nls_vfprintf(std::FILE* stream, int n, std::span<const msg_arg> args) {
  std::string text = nls_vmessage(n, args);
  if (stream && !text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
}

const char* nls_reference_prefix() { return "MSG#"; }

int nls_reference_number(std::string_view text) {
  constexpr std::string_view prefix = "MSG#";
  // Lets through 6 to 8 characters, which is two to four digits: "MSG#7" and "MSG#12345" both give
  // 0. The number can therefore reach 9999, beyond the table, and the caller must check its range.
  if (text.size() <= prefix.size() + 1 || text.size() >= prefix.size() + 5) return 0;
  if (text.substr(0, prefix.size()) != prefix) return 0;
  int n = 0;
  for (char c : text.substr(prefix.size())) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string nls_resolve_reference(std::string_view text) {
  // Text that is no reference gives 0, which the range test below turns away together with numbers
  // that are too high.
  int n = nls_reference_number(text);
  // A reference beyond the table names no message: the data shows as written.
  if (!in_range(n)) return std::string(text);
  return nls_vmessage(n, {});
}

namespace detail {
void nls_reset_for_tests() {
  // Must come before g_state is reset, or an open catalog would not be closed.
  close_open_catalog();
  g_state = 0;
  cached_language().reset();
}
}  // namespace detail

}  // namespace kv
