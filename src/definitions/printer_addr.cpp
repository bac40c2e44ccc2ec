// Printer addresses and records, their texts and property nodes, and printer-view files.
#include "definitions/printer_addr.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "nls/nls.h"
#include "definitions/def_file.h"
#include "definitions/status_model.h"

namespace kv {

namespace {

// Turns printer addresses and option strings into text, looks up printers and their property
// nodes, sends re-read and add requests, and writes and reads printer-view files. Requests go
// through function pointers bound elsewhere and raise a shared count of awaited replies. A new
// view file is built under a temporary name by create_view_file, gets its first lines from
// write_view_header and appears under its real name only when commit succeeds. read_printer_view
// expects those same lines in the same order, followed by addresses separated by blanks.
constexpr int MSG_COULD_NOT_OPEN = 243;  // GENCouldNotOpenFile
constexpr int MSG_INVALID_PORT = 307;    // GENInvalidPort
constexpr int MSG_PORT_NEEDED = 376;     // GENPortNeeded
constexpr int MSG_UNKNOWN_PRINTER = 424;
constexpr int MSG_VIEW_INVALID = 2380;   // GENInvalidFile

int32_t& pending_counter() {
  static int32_t n = 0;
  return n;
}

std::string& home_override() {
  static std::string h;
  return h;
}

// The accessors below return references, so their fallback has to be a string that outlives the
// call.
const std::string& empty_text() {
  static const std::string e;
  return e;
}

std::string dotted(const uint8_t ip[4]) {
  // The longest form has 15 characters, three digits four times and three dots, plus the
  // terminating zero.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
  return buf;
}

// The real user's home directory from the password database, or "".
std::string home_dir() {
  if (!home_override().empty()) return home_override();
  struct passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

// Without a home directory this gives "/.kestrovane/", which is why create_view_file checks
// home_dir() before it creates anything.
std::string kestrovane_dir() { return home_dir() + "/.kestrovane/"; }

// One line of at most `max` characters (the newline not counted and not kept). False at the end
// of the file before any character; `too_long` tells that the line went on beyond `max` (the rest
// of it is passed over).
bool read_line(std::FILE* f, size_t max, std::string& out, bool& too_long) {
  out.clear();
  too_long = false;
  int ch;
  bool any = false;
  while ((ch = std::fgetc(f)) != EOF) {
    // Set before the newline test, so an empty line returns true and only the end of the file
    // returns false.
    any = true;
    if (ch == '\n') break;
    if (out.size() < max)
      out.push_back(static_cast<char>(ch));
    else
      too_long = true;
  }
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return any;
}

}  // namespace

// ---- addresses ------------------------------------------------------------------------------

std::array<uint8_t, 5> address_ip_bytes(const kv_adapter& address) {
  // Starts as zeros: the fifth byte stays 0, and so do the first four for types other than 1 and
  // 3.
  std::array<uint8_t, 5> b{};
  if (address.type == 1 || address.type == 3) std::memcpy(b.data(), address.ip, 4);
  return b;
}

char address_port(const kv_adapter& address) {
  // The port is a character code, not a number: 49 gives '1'. Types other than 1 have no port and
  // give 0.
  return address.type == 1 ? static_cast<char>(address.port & 0xFF) : 0;
}

std::string address_text(const kv_adapter& address) {
  std::string t = dotted(address.ip);
  if (address.type == 1) {
    t += ':';
    t += static_cast<char>(address.port & 0xFF);
  }
  return t;
}

// Cuts the port off text in place and returns its character: "host:2" leaves "host" and gives '2',
// while a text without a colon gives '1'. 0 means that the error has been reported; text has lost
// its port part by then too.
char split_port(std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return '1';
  std::string port = text.substr(colon + 1);
  text.resize(colon);
  if (port.empty()) {
    nls_report(MSG_PORT_NEEDED, 6, "IP", nullptr);
    return 0;
  }
  if (port.size() > 1) {
    nls_report(MSG_INVALID_PORT, 6, "IP", nullptr, port);
    return 0;
  }
  return port[0];
}

// ---- texts ----------------------------------------------------------------------------------

void blanks_to_underscores(std::string& text) {
  for (char& c : text)
    if (c == ' ') c = '_';
}

std::string option_text(std::string_view option) {
  // Without a semicolon find gives npos, and substr then takes the whole option.
  return std::string(option.substr(0, option.find(';')));
}

// Takes what lies between the first underscore after "size" and the next semicolon:
// "papersize_A4;x" gives "A4". "size_" gives an empty value, which differs from none.
std::optional<std::string> option_size_value(std::string_view option) {
  size_t size = option.find("size");
  if (size == std::string_view::npos) return std::nullopt;
  size_t us = option.find('_', size + 4);
  if (us == std::string_view::npos) return std::nullopt;
  std::string_view rest = option.substr(us + 1);
  return std::string(rest.substr(0, rest.find(';')));
}

std::string memory_text(std::string_view text) {
  // strtod needs a terminated string, which a view does not promise. Text that is not a number
  // counts as 0 and gives "0.0 MB"; "2048000" gives "2.0 MB".
  std::string t(text);
  double v = std::strtod(t.c_str(), nullptr);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f MB", v / 1024000.0);
  return buf;
}

// ---- printer records ------------------------------------------------------------------------

node* find_node(const ptr_list* list, std::string_view name) {
  if (!list) return nullptr;
  // last is the index of the final element, not a count, hence the <=. Null elements are passed
  // over, and the first node with the name wins.
  for (int32_t i = 0; i <= list->last; ++i) {
    node* n = list->items[static_cast<size_t>(i)];
    if (n && n->name == name) return n;
  }
  return nullptr;
}

// The payload stays owned by its node and its kind is not checked here, so the caller must know
// what the name stands for.
void* find_node_payload(const ptr_list* list, std::string_view name) {
  node* n = find_node(list, name);
  return n ? n->payload.get() : nullptr;
}

printer_record* printer_of(const node* n) { return node_payload<printer_record>(n); }

printer_record* find_printer(int32_t number, const ptr_list* list) {
  if (!list) return nullptr;
  for (int32_t i = 0; i <= list->last; ++i) {
    printer_record* p = printer_of(list->items[static_cast<size_t>(i)]);
    if (p && p->number == number) return p;
  }
  return nullptr;
}

void* printer_panel(const printer_record* printer) {
  if (!printer) return nullptr;
  node* n = find_node(&printer->properties, "PANEL");
  // The kind is checked because the result is a bare void* that callers cast to the panel state.
  return n && n->kind == NODE_PANEL ? n->payload.get() : nullptr;
}

status_record* printer_status(const printer_record* printer) {
  return printer ? node_payload<status_record>(find_node(&printer->properties, "STATUS")) : nullptr;
}

fullgui_property* printer_fullgui(const printer_record* printer) {
  return printer ? node_payload<fullgui_property>(find_node(&printer->properties, "Full GUI")) : nullptr;
}

// The reference points into the host entry or to the shared empty text, so it is good only as long
// as that entry.
const std::string& printer_host_name(const printer_record* printer) {
  return printer && printer->host ? printer->host->name : empty_text();
}
const std::string& printer_nickname(const printer_record* printer) {
  return printer ? printer->address.name : empty_text();
}
const std::string& printer_read_community(const printer_record* printer) {
  return printer ? printer->address.read_community : empty_text();
}
const std::string& printer_write_community(const printer_record* printer) {
  return printer ? printer->address.write_community : empty_text();
}

// The nickname comes first and the host name stands in when it is empty; with neither, the result
// is empty.
const std::string& printer_display_name(const printer_record* printer) {
  const std::string& nick = printer_nickname(printer);
  return nick.empty() ? printer_host_name(printer) : nick;
}

const std::string& printer_model_text(const printer_record* printer) {
  // Fetched at the first call and kept, so the reference stays valid for later callers.
  static const std::string unknown = nls_message(MSG_UNKNOWN_PRINTER);
  if (printer && !printer->address.description.empty()) return printer->address.description;
  return unknown;
}

int printer_port_kind(const printer_record* printer) {
  if (!printer) return 0;
  const uint16_t model = printer->address.model;
  const uint16_t f = printer->address.features;
  // Above 1000 the feature bits alone decide between 3 and 0; neither the type table nor the
  // status is asked.
  if (model > 1000) {
    bool all = (f & GET_STATUS) && (f & REG_STATUS) && (f & REG_OPPANEL);
    bool panel = f & (READ_OPPANEL | VENDOR_READ_OPPANEL);
    bool status = f & (VENDOR_STATUS | RESET_PRINTER | LOCK_PANEL);
    return all && panel && status ? 3 : 0;
  }
  // Other models need a known type and a status that is present and not down; a printer whose
  // status has not been set up gives 0.
  const status_record* st = printer_status(printer);
  if (!printer_type_known(model) || !st || st->down) return 0;
  if (!(f & (REG_OPPANEL | VENDOR_READ_OPPANEL))) return 0;
  // Model 3 needs no further bits and gives 1. Others give 2 with VENDOR_STATUS alone, or with
  // PRESS_BUTTONS and EXTENDED_PRINTER_INFO together. With only REG_OPPANEL set, model 3 gives 1
  // and another model 0.
  if (model == 3 || (f & VENDOR_STATUS) || ((f & PRESS_BUTTONS) && (f & EXTENDED_PRINTER_INFO)))
    return model == 3 ? 1 : 2;
  return 0;
}

// ---- requests -------------------------------------------------------------------------------

printer_request_builders& request_builders() {
  static printer_request_builders b;
  return b;
}

printer_panel_access& panel_access() {
  static printer_panel_access a;
  return a;
}

int reread_printer(printer_record* printer, kv_callback callback) {
  if (!printer) return -1;
  auto* send = request_builders().get_printer_entry;
  // A request function that is not bound counts as a failed send.
  int r = send ? send(printer->address.address, callback, printer->number) : -1;
  // Only a request that went out is waited for; counting one that did not would keep a tool
  // waiting for a reply forever.
  if (r < 0) return r;
  // Tested before the state changes: a printer that already waits for a reply is not counted a
  // second time.
  if (printer->state == PRINTER_IDLE) pending_reply_add();
  printer->state = PRINTER_REREAD;
  return r;
}

// Returns the printer even when the send failed; its state is then unchanged, and PRINTER_ADDING
// marks a request that went out.
printer_record* add_printer_request(printer_record* printer, kv_callback callback) {
  if (!printer) return nullptr;
  auto* send = request_builders().add_printer;
  int r = send ? send(printer->address.address, printer->address.name, printer->address.read_community,
                      printer->address.write_community, callback, printer->number)
               : -1;
  if (r < 0) return printer;
  if (printer->state == PRINTER_IDLE) pending_reply_add();
  printer->state = PRINTER_ADDING;
  return printer;
}

void pending_reply_add() { ++pending_counter(); }
void pending_reply_done() { --pending_counter(); }
int32_t pending_replies() { return pending_counter(); }

// ---- printer-view files ---------------------------------------------------------------------

view_file::~view_file() {
  // A file that was never committed leaves nothing behind. After commit both members are cleared,
  // so nothing happens here.
  if (file) std::fclose(file);
  if (!temp_path.empty()) ::unlink(temp_path.c_str());
}

bool view_file::commit() {
  if (!file) return false;
  // fflush must come first, since fsync covers only data that has reached the kernel.
  bool ok = std::fflush(file) == 0 && ::fsync(fileno(file)) == 0;
  // fclose stands on the left so that it runs even after a failed flush; clearing file below keeps
  // the destructor from closing it again.
  ok = std::fclose(file) == 0 && ok;
  file = nullptr;
  if (ok) {
    // Never replaces a file that appeared meanwhile.
    int r = ::renameat2(AT_FDCWD, temp_path.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // For file systems without the no-replace flag. link fails if the target exists, so the same
      // guarantee holds.
      r = ::link(temp_path.c_str(), path.c_str());
      if (r == 0) ::unlink(temp_path.c_str());
    }
    // The temporary name is gone now, and clearing it keeps the clean-up below and the destructor
    // from removing anything.
    if (r == 0) temp_path.clear();
    ok = r == 0;
  }
  if (!temp_path.empty()) {
    ::unlink(temp_path.c_str());
    temp_path.clear();
  }
  return ok;
}

int write_view_header(std::FILE* file, const host_entry* server) {
  std::fprintf(file, "%s\n", "KVprtView");
  std::fprintf(file, "%s\n", "VER 1.00");
  // A control character in the name would break the file's lines.
  std::string name = server ? server->name : "";
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  std::fprintf(file, "%s%s\n", "SERVER=", name.c_str());
  std::fprintf(file, "%s\n", "NICKNAME=");
  return 0;
}

std::unique_ptr<view_file> create_view_file(const std::string& name) {
  if (name.empty()) return nullptr;
  std::string path;
  // A name without a slash goes into the home subdirectory, made with mode 0700 if needed; a name
  // with a slash is used as given and no directory is created for it.
  if (name.find('/') == std::string::npos) {
    const std::string dir = kestrovane_dir();
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
      if (home_dir().empty() || ::mkdir(dir.c_str(), 0700) != 0) {
        std::printf("ERROR: Could not create the %s directory.\n", dir.c_str());
        return nullptr;
      }
      std::printf("The directory, %s, has been created.\n", dir.c_str());
    } else if (!S_ISDIR(st.st_mode)) {
      std::printf("ERROR: Could not create the %s directory.\n", dir.c_str());
      return nullptr;
    }
    path = dir + name;
  } else {
    path = name;
  }
  struct stat st {};
  // lstat also finds a symbolic link whose target is missing, so such a name counts as taken.
  if (::lstat(path.c_str(), &st) == 0) {
    std::printf("The file, %s, already exists\n", path.c_str());
    return nullptr;
  }
  auto vf = std::make_unique<view_file>();
  vf->path = path;
  // The temporary file lies beside its target, because a rename cannot cross file systems.
  std::string tmpl = path + ".XXXXXX";
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Stored before the next step that can fail, so the destructor removes the temporary file on an
  // early return.
  vf->temp_path = tmpl;
  // The mask can be read only by setting it, so it is put back at once. mkostemp creates the file
  // for its owner alone; with a mask of 022 it becomes 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  vf->file = ::fdopen(fd, "w");
  if (!vf->file) {
    ::close(fd);
    return nullptr;
  }
  return vf;
}

// A bare name is looked for in the home subdirectory first and otherwise taken relative to the
// current directory.
std::string view_file_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const std::string home_file = kestrovane_dir() + name;
  struct stat st {};
  return ::stat(home_file.c_str(), &st) == 0 ? home_file : name;
}

std::unique_ptr<std::FILE, int (*)(std::FILE*)> open_view_file(const std::string& name) {
  const std::string path = view_file_path(name);
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (!f) nls_report(MSG_COULD_NOT_OPEN, 6, "ANF", nullptr, path);
  // The stream closes itself when the pointer goes; a null pointer never calls the deleter, so
  // callers need only test it.
  return {f, &std::fclose};
}

// Returns 1 on success and 0 after a reported error. The outputs are written only at the
// successful returns, so a bad file leaves the caller's values alone, and each may be null.
int read_printer_view(const std::string& name, std::vector<std::string>* addresses, int* count,
                      std::string* server, int server_only) {
  auto f = open_view_file(name);
  if (!f) return 0;
  auto invalid = [&] {
    nls_report(MSG_VIEW_INVALID, 6, "ANF", nullptr, name);
    return 0;
  };
  std::string line;
  bool too_long = false;
  // Only the beginning of the line is compared, so text after the marker is accepted.
  if (!read_line(f.get(), 255, line, too_long) || line.compare(0, 9, "KVprtView") != 0) return invalid();
  if (!read_line(f.get(), 255, line, too_long) || line.compare(0, 8, "VER 1.00") != 0) return invalid();
  // An overlong server line is refused here, since a cut name would point to another server.
  if (!read_line(f.get(), VIEW_MAX_SERVER_LINE, line, too_long) || too_long) return invalid();
  size_t eq = line.find('=');
  if (eq == std::string::npos) return invalid();
  std::string server_name = line.substr(eq + 1);
  // Returns before the addresses are read, so errors among them go unnoticed in this mode.
  if (server_only) {
    if (server) *server = server_name;
    return 1;
  }

  read_line(f.get(), 255, line, too_long);  // the nickname line is passed over
  std::vector<std::string> found;
  std::string word;
  auto finish_word = [&] {
    // An empty word comes from several blanks in a row and is no address. False means that the
    // list was already full.
    if (word.empty()) return true;
    if (found.size() == VIEW_MAX_ADDRESSES) return false;
    found.push_back(word);
    word.clear();
    return true;
  };
  int ch;
  while ((ch = std::fgetc(f.get())) != EOF) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f') {
      if (!finish_word()) return invalid();
      continue;
    }
    // Addresses are printable text; anything else is not a view file.
    if (ch < 0x20 || ch == 0x7F) return invalid();
    // Tested before the character is added, so a word of exactly the maximum length passes and one
    // more character fails.
    if (word.size() == VIEW_MAX_ADDRESS_LENGTH) return invalid();
    word.push_back(static_cast<char>(ch));
  }
  // The last address may end at the end of the file without a newline.
  if (!finish_word()) return invalid();
  if (server) *server = server_name;
  if (count) *count = static_cast<int>(found.size());
  if (addresses) *addresses = std::move(found);
  return 1;
}

namespace detail {
void set_view_home_for_tests(const std::string& home) { home_override() = home; }
// Puts the count and both binding tables back to their defaults; the home directory override stays
// as set.
void reset_printer_addr_for_tests() {
  pending_counter() = 0;
  request_builders() = printer_request_builders{};
  panel_access() = printer_panel_access{};
}
}  // namespace detail

}  // namespace kv
