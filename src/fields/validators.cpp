// The named validators that STRING and NUMBER fields call before they take a value.
#include "fields/validators.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "common/hooks.h"
#include "common/paths.h"
#include "common/runner.h"
#include "nls/nls.h"
#include "fields/flashfile.h"
#include "nodes/node.h"
#include "fields/tagfile.h"

namespace kv {

namespace {

// Active modes in which the name checks apply.
constexpr int MODE_MAKE_DEVICE = 4;
// Compared for equality by valid_queue_name and valid_alias_list, which accept whatever text they
// get while another mode is active, without looking at it.
constexpr int MODE_MAKE_QUEUE = 8;

// The table is built on the first call, so it does not depend on the order in which static objects
// are set up. Until init_validators copies the entries in, each slot has a null fn, which
// find_validator skips.
validator_table& table() {
  static validator_table t;
  return t;
}

// Holds the replaceable question for queue_name_free. An empty function is the starting state and
// means that lpstat_queue_known is asked.
queue_known_fn& queue_known() {
  static queue_known_fn f;
  return f;
}

void report(int n, const char* code, const std::string& arg) { nls_report(n, MSG_TYPE_INFO, code, "", arg); }

// Follows symbolic links, so the path checks judge the target of a link and a dangling link counts
// as missing.
bool stat_path(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

int valid_queue_name(const std::string& text) {
  if (get_active_mode() != MODE_MAKE_QUEUE) return 1;
  if (text.empty()) return 0;
  if (!check_safe_name(text)) return 0;
  if (!queue_name_free(text)) {
    report(551, "QIU", text);
    return 0;
  }
  return 1;
}

// Applies only while a device is being made; in other modes a device name may, and normally will,
// belong to a device that exists.
int valid_device_name(const std::string& text) {
  if (get_active_mode() != MODE_MAKE_DEVICE) return 1;
  if (text.empty()) return 0;
  if (!check_safe_name(text)) return 0;
  struct stat st {};
  // The path is dereferenced without a test, which relies on check_safe_name having passed the
  // name just before. lstat makes a dangling link count as a name already taken.
  if (::lstat(vir_device_path(text)->c_str(), &st) == 0) {
    report(502, "DIU", text);
    return 0;
  }
  return 1;
}

// The list is optional, so empty text passes. Names are split at commas and tested from left to
// right, and the first bad one ends the check with its own message.
int valid_alias_list(const std::string& text) {
  if (get_active_mode() != MODE_MAKE_QUEUE) return 1;
  if (text.empty()) return 1;
  std::string_view list = text;
  // One comma at the end is cut off before splitting, so that "a,b," gives "a" and "b" and not a
  // third, empty name. The flag keeps the refusal for later, after the names themselves have been
  // tested.
  const bool trailing_comma = list.back() == ',';
  if (trailing_comma) list.remove_suffix(1);
  std::vector<std::string_view> aliases;
  for (size_t start = 0;;) {
    size_t comma = list.find(',', start);
    // For "a,bc" the first pass finds the comma at 1 and takes "a", then start becomes 2; the
    // second finds no comma, takes "bc" up to the end and leaves the loop.
    aliases.push_back(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  for (size_t i = 0; i < aliases.size(); ++i) {
    const std::string alias(aliases[i]);
    if (!check_safe_name(alias)) return 0;
    if (!queue_name_free(alias)) {
      report(551, "QIU", alias);
      return 0;
    }
    // Only the names after this one are searched, as earlier ones were already compared with it.
    // In "a,b,a" the repeat is reported at the first "a".
    if (std::find(aliases.begin() + static_cast<ptrdiff_t>(i) + 1, aliases.end(), aliases[i]) != aliases.end()) {
      report(508, "DAN", alias);
      return 0;
    }
  }
  if (trailing_comma) {
    nls_report(537, MSG_TYPE_INFO, "QIU", "");
    return 0;
  }
  return 1;
}

// Accepting has a side effect: the resolved entry goes to setCheckedHost, so a refused text leaves
// that call unmade.
int valid_printer_host(const std::string& text) {
  if (text.empty()) return 0;
  // The resolver would take "10.0.0.1 anything" for its address; the text itself is what is kept
  // and later handed to the back ends, so it must be a host name or address and nothing more.
  const bool host_chars = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
           c == '_';
  });
  // The resolver is asked only when the characters are allowed and the text does not begin with
  // "-", which a command could read as an option. Bad characters and a failed lookup both end in
  // message 308.
  std::unique_ptr<host_entry> host = host_chars && text.front() != '-' ? new_host_entry(text) : nullptr;
  if (!host) {
    report(308, "IPH", text);
    return 0;
  }
  setCheckedHost(*host);
  return 1;
}

int valid_null_printer_host(const std::string& text) { return text.empty() ? 1 : valid_printer_host(text); }

int valid_char_path(const std::string& text) {
  if (text.empty()) return 0;
  if (text.front() != '/') {
    report(349, "NFP", text);
    return 0;
  }
  struct stat st {};
  if (!stat_path(text, st)) {
    report(278, "DNE", text);
    return 0;
  }
  if (!S_ISCHR(st.st_mode)) {
    report(510, "NCS", text);
    return 0;
  }
  return 1;
}

// The file need not exist yet: a missing one is accepted when its directory exists. An existing
// path must be a regular file.
int valid_reg_path(const std::string& text) {
  if (text.empty()) return 1;
  struct stat st {};
  if (stat_path(text, st)) {
    if (S_ISREG(st.st_mode)) return 1;
    report(283, "FNRF", text);
    return 0;
  }
  const size_t slash = text.rfind('/');
  // Testing the first character before the slash position means that a text without a slash never
  // reaches substr. For "/var/log/x" the slash is at 8 and the directory is "/var/log"; "/x"
  // (slash at 0) and "/var/log/" (slash last) are refused.
  if (text.front() != '/' || slash == 0 || slash == text.size() - 1) {
    report(349, "NFP", text);
    return 0;
  }
  const std::string dir = text.substr(0, slash);
  if (!stat_path(dir, st)) {
    report(370, "DNE", dir);
    return 0;
  }
  if (!S_ISDIR(st.st_mode)) {
    report(347, "NAD", dir);
    return 0;
  }
  return 1;
}

// A return of 0 from getpwnam_r with found still null means there is no such user, so both are
// tested. A lookup error is reported the same way, with 430.
int valid_admin(const std::string& text) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwnam_r(text.c_str(), &pw, buffer.data(), buffer.size(), &found) == 0 && found) return 1;
  report(430, "UDNE", text);
  return 0;
}

// An absolute path needs only to exist, whatever its kind. Other text has to be a name from the
// banner directory, and a refusal lists the names found there.
int valid_banner_file(const std::string& text) {
  if (!text.empty() && text.front() == '/') {
    struct stat st {};
    if (stat_path(text, st)) return 1;
    report(278, "DNE", text);
    return 0;
  }
  string_array_ptr entries;
  const bool listed = list_directory(kv_etc("/banners"), true, entries) == 0 && entries;
  std::vector<std::string> banners;
  if (listed)
    for (const std::string& e : entries->items)
      if (e != "." && e != "..") banners.push_back(e);
  // A bare name becomes a file name in the banner directory.
  if (is_safe_name(text)) {
    // When the directory cannot be listed there is nothing to compare with, so a safe name is
    // accepted unverified.
    if (!listed) return 1;
    if (std::find(banners.begin(), banners.end(), text) != banners.end()) return 1;
  }
  report(542, "NFP", text);
  for (const std::string& b : banners) report(332, "NF", b);
  return 0;
}

int valid_not_null(const std::string& text) {
  if (!text.empty()) return 1;
  nls_report(509, MSG_TYPE_INFO, "EN", "");
  return 0;
}

int valid_ip(const std::string& text) {
  if (text.empty()) return 0;
  // inet_addr would stop at a blank and take what came before it.
  const bool blank = std::any_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
  });
  if (!blank && ::inet_addr(text.c_str()) != INADDR_NONE) return 1;
  report(306, "IIPA", text);
  return 0;
}

int valid_hardware_addr(const std::string& text) {
  if (text.empty()) return 0;
  // The address goes into the BOOTP table as it stands: twelve hex digits and nothing else.
  const bool hex = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  if (text.size() == 12 && hex) return 1;
  report(304, "IHA", text);
  return 0;
}

int valid_any_flash_file(const std::string& text) { return valid_flash_file(text) != 0 ? 1 : 0; }

// Empty, or a flash file of the given kind; another valid kind gets the message.
template <int Kind, int Message>
int valid_kind_flash_file(const std::string& text) {
  if (text.empty()) return 1;
  // valid_flash_file gives 0 for a file it refuses, and then no message is added here. With Kind
  // 2, a file of kind 3 is reported with Message, while 0 just returns 0.
  int kind = valid_flash_file(text);
  if (kind == Kind) return 1;
  if (kind != 0) report(Message, "IHA", text);
  return 0;
}

}  // namespace

int valid_reg_file(const std::string& text) {
  if (text.empty()) return 0;
  struct stat st {};
  if (!stat_path(text, st)) {
    report(278, "FDNE", text);
    return 0;
  }
  if (!S_ISREG(st.st_mode)) {
    report(283, "FNRF", text);
    return 0;
  }
  return 1;
}

const validator_table& init_validators() {
  validator_table& t = table();
  // The first slot tells whether the table is filled, so it must stay in use. The names have to
  // match the fields' validation_function text exactly, parentheses included.
  if (!t[0].fn) {
    const validator_entry filled[] = {
        {"valid_queue_name()", valid_queue_name},
        {"valid_device_name()", valid_device_name},
        {"valid_alias_list()", valid_alias_list},
        {"valid_printer_host()", valid_printer_host},
        {"valid_char_path()", valid_char_path},
        {"valid_reg_file()", valid_reg_file},
        {"valid_reg_path()", valid_reg_path},
        {"valid_admin()", valid_admin},
        {"valid_banner_file()", valid_banner_file},
        {"valid_not_null()", valid_not_null},
        {"valid_ip()", valid_ip},
        {"valid_hardware_addr()", valid_hardware_addr},
        {"valid_flash_file()", valid_any_flash_file},
        {"valid_Pallow_flash_file()", valid_kind_flash_file<1, 521>},
        {"valid_Quenna_flash_file()", valid_kind_flash_file<2, 520>},
        {"valid_Talby_flash_file()", valid_kind_flash_file<3, 519>},
        {"valid_null_printer_host()", valid_null_printer_host},
        {"valid_Kesh_flash_file()", valid_kind_flash_file<4, 519>},
        {"valid_DUNLO_flash_file()", valid_kind_flash_file<5, 519>},
        {"valid_Halvet_flash_file()", valid_kind_flash_file<6, 519>},
        {"valid_Irrig_flash_file()", valid_kind_flash_file<7, 519>},
        {"valid_Jopa_flash_file()", valid_kind_flash_file<8, 519>},
    };
    // std::copy does not check the size of the target, so the list must not outgrow
    // VALIDATOR_SLOTS.
    std::copy(std::begin(filled), std::end(filled), t.begin());
  }
  return t;
}

validator_fn find_validator(std::string_view name) {
  if (name.empty()) return nullptr;
  for (const validator_entry& e : table())
    if (e.fn && e.name == name) return e.fn;
  return nullptr;
}

int lpstat_queue_known(const std::string& name) {
  string_array_ptr out;
  const std::string lpstat = outside_path("/usr/bin/lpstat");
  // A command that fails or prints nothing counts as an unknown queue, so the name is then treated
  // as free.
  if (run_command("%s -p%s", {lpstat, name}, out) != 0 || !out || out->items.empty()) return 0;
  return out->items.front().find("ERROR") == std::string::npos ? 1 : 0;
}

void set_queue_known(queue_known_fn known) { queue_known() = std::move(known); }

int queue_name_free(std::string_view name) {
  // An unsafe name returns before it can become part of a command line.
  if (!is_safe_name(name)) return 1;
  const std::string n(name);
  const int known = queue_known() ? queue_known()(n) : lpstat_queue_known(n);
  return known ? 0 : 1;
}

}  // namespace kv
