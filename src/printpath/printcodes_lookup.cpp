// Printer codes from a compiled definition and the PJL lines built from them.
#include "printpath/printcodes_lookup.h"

#include <algorithm>

#include "common/host.h"
#include "nls/nls.h"
#include "fields/charclass.h"
#include "fields/options.h"
#include "printpath/escapes.h"
#include "printpath/optfile.h"

namespace kv {

namespace {

// State that links two lookups: list_code sets it on "ps_fax_page" and string_code reads it on
// "ps_fax_no". In a list of tags the page option must therefore come before the number, and the
// flag stays on until reset_code_state is called.
bool fax_line_on = false;

// The PJL lines end in the escape for a line feed and a newline: two line feeds on the way out.
constexpr std::string_view PJL_LINE_END = "${10}\n";
constexpr std::string_view PJL_FAX = "@PJL LFAX PHONENUMBER = ";

std::optional<std::string> pjl_line(std::string line, std::string_view tag) {
  // The limit applies to the finished line, name and line end included; PJL_LINE_END alone takes 6
  // of the 1023 characters.
  if (line.size() > PJL_CODE_MAX) {
    nls_report(412, 1, "PJL", nullptr, abbreviated(line), std::string(tag));
    return std::nullopt;
  }
  return line;
}

std::optional<std::string> list_code(std::string_view tag, opt_text value, const sclist_node* list,
                                     opt_text job_name, opt_text user_name) {
  // Without items the clamp below would get an upper bound of -1 under a lower bound of 0, which
  // is undefined.
  if (list->items.empty()) return std::nullopt;
  const sclist_item* chosen = nullptr;
  if (value) {
    // The tag file stores an item's value; a label is accepted too.
    auto by_value = std::find_if(list->items.begin(), list->items.end(),
                                 [&](const sclist_item& i) { return i.value == *value; });
    if (by_value == list->items.end())
      by_value = std::find_if(list->items.begin(), list->items.end(),
                              [&](const sclist_item& i) { return i.label == *value; });
    if (by_value != list->items.end()) chosen = &*by_value;
  }
  if (!chosen) {
    // A default index outside the list is pulled to its nearest end: with 3 items, 7 picks index 2
    // and -1 picks index 0.
    std::size_t d = static_cast<std::size_t>(std::clamp<int32_t>(list->defaultItem, 0, static_cast<int32_t>(list->items.size()) - 1));
    chosen = &list->items[d];
  }
  if (tag == "ps_fax_page") {
    // The option's own value is tested and not the chosen item, so falling back to a default item
    // does not turn the fax line on.
    if (value && *value == "on") fax_line_on = true;
    return std::nullopt;
  }
  std::string code = chosen->printer_code;
  // The code must equal the PJL text exactly; one that merely starts with it goes out unchanged.
  if (code == PJL_JOBNAME || code == PJL_USERNAME) {
    opt_text name = code == PJL_JOBNAME ? job_name : user_name;
    std::string line = code;
    if (name) line += *name;
    line += PJL_LINE_END;
    std::optional<std::string> built = pjl_line(std::move(line), tag);
    if (!built) return std::nullopt;
    code = std::move(*built);
  }
  return code;
}

std::optional<std::string> string_code(std::string_view tag, opt_text value, opt_text user_name) {
  if (tag != "ps_fax_no" || !fax_line_on) return std::nullopt;
  // With the value 123 and the user ann the line reads @PJL LFAX PHONENUMBER = "123" STATIONID =
  // ann, followed by PJL_LINE_END. A missing number leaves empty quotes and a missing user leaves
  // nothing after the equals sign.
  std::string line(PJL_FAX);
  line += '"';
  if (value) line += *value;
  line += '"';
  line += " STATIONID = ";
  if (user_name) line += *user_name;
  line += PJL_LINE_END;
  return pjl_line(std::move(line), tag);
}

// CODE_TRANSPORT has no case here and gives no code, because that field belongs to device
// definition blocks, which find_code handles itself.
std::optional<std::string> pdd_code(const pdd_node* p, int kind) {
  switch (kind) {
    case CODE_INIT_MODE: return p->init_mode;
    case CODE_INIT_SEQUENCE: return p->init_sequence;
    case CODE_BANNER_INIT_SEQUENCE: return p->banner_init_sequence;
    case CODE_END_STRING: return p->end_string;
    case CODE_SPECIAL_STRING1: return p->special_string1;
    case CODE_SPECIAL_STRING2: return p->special_string2;
    case CODE_SPECIAL_STRING3: return p->special_string3;
    default: return std::nullopt;
  }
}

// The callback through which calc_parse resolves the names inside an expression.
std::string option_value(std::string_view name) { return get_option(name); }

}  // namespace

void reset_code_state() { fax_line_on = false; }

node* find_tree_item(const node* tree, std::string_view name) {
  const menu_node* top = node_payload<menu_node>(tree);
  if (!top) return nullptr;
  // The stored count and the real vector size may differ, so the smaller one bounds the search,
  // and a negative count is taken as 0.
  std::size_t n = std::min(top->items.size(), static_cast<std::size_t>(std::max(top->no_of_items, 0)));
  // The first match wins. The cast hands out a writable node because validate_option_value stores
  // the accepted text in the node it finds.
  for (std::size_t i = 0; i < n; ++i)
    if (top->items[i].name == name) return const_cast<node*>(&top->items[i]);
  return nullptr;
}

std::optional<std::string> find_code(std::string_view tag, opt_text value, const node* tree, int kind,
                                     opt_text job_name, opt_text user_name, code_info* info) {
  // Cleared before any early return, so the caller never sees values left from an earlier lookup.
  if (info) *info = code_info{};
  const node* n = find_tree_item(tree, tag);
  if (!n) return std::nullopt;
  std::optional<std::string> code;
  // Both the payload and the kind must say list; a node with this payload but another kind goes on
  // to the tests below.
  if (const auto* list = node_payload<sclist_node>(n); list && n->kind == NODE_SCLIST) {
    code = list_code(tag, value, list, job_name, user_name);
  } else if (node_payload<string_node>(n)) {
    code = string_code(tag, value, user_name);
  } else if (const auto* number = node_payload<number_node>(n)) {
    code = number->printer_code;
    if (info) {
      info->is_number = true;
      info->number_type = number->number_type;
    }
  } else if (const auto* p = node_payload<pdd_node>(n)) {
    code = pdd_code(p, kind);
  } else if (const auto* d = node_payload<ddd_node>(n)) {
    if (kind == CODE_TRANSPORT) code = d->transport;
  }
  // An empty code and the word "none" are folded into the same result, so callers have a single
  // case for nothing to send.
  if (!code || code->empty() || *code == "none") return std::nullopt;
  return code;
}

std::optional<std::string> get_code(std::string_view tag, opt_text value, const node* tree, int kind,
                                    opt_text job_name, opt_text user_name) {
  code_info info;
  std::optional<std::string> code = find_code(tag, value, tree, kind, job_name, user_name, &info);
  if (!code) return std::nullopt;
  std::size_t start = code->find("$${");
  if (start == std::string::npos) return code;
  // The expression ends at the first '}' after the opening, so it cannot contain one itself. For
  // "A$${n+1}B" start is 1 and end is 7, whole is "$${n+1}", and the text given to calc_parse is
  // "n+1".
  std::size_t end = code->find('}', start + 3);
  if (end == std::string::npos) return code;
  const std::string whole = code->substr(start, end + 1 - start);
  std::string replacement;
  if (calc_parse(std::string_view(whole).substr(3, whole.size() - 4), option_value) == 0 && calc_result()) {
    replacement = *calc_result();
    // A result of 3 goes in as "${3}" for number type 1 and as plain "3" otherwise.
    if (info.is_number && info.number_type == 1) replacement = "${" + replacement + "}";
  }
  std::string out;
  out.reserve(code->size());
  // The search runs over the original code and resumes behind each hit, so inserted text is never
  // searched again and the loop must end.
  for (std::size_t at = 0;;) {
    std::size_t hit = code->find(whole, at);
    if (hit == std::string::npos) {
      out.append(*code, at, std::string::npos);
      break;
    }
    out.append(*code, at, hit - at);
    out += replacement;
    at = hit + whole.size();
  }
  return out;
}

std::optional<std::string> get_converted_strings(std::string_view list, const node* tree, char separator,
                                                 opt_text job_name, opt_text user_name, bool* too_long) {
  if (too_long) *too_long = false;
  if (list.empty()) return std::nullopt;
  std::string out;
  // The bound includes list.size(), so a list that ends in a separator yields one last empty tag,
  // for which substr at the very end is still valid.
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t sep = list.find(separator, at);
    std::string_view tag = list.substr(at, sep == std::string_view::npos ? std::string_view::npos : sep - at);
    const std::string& value = get_option(tag);
    if (!value.empty()) {
      if (std::optional<std::string> code = get_code(tag, value, tree, CODE_NONE, job_name, user_name)) {
        // The size is tested before appending: a total of exactly 8191 passes, and one character
        // more discards everything collected so far.
        if (out.size() + code->size() > CONVERTED_CODES_MAX) {
          nls_report(412, 1, "PJL", nullptr, std::string(tag), abbreviated(list));
          if (too_long) *too_long = true;
          return std::nullopt;
        }
        out += *code;
      }
    }
    if (sep == std::string_view::npos) break;
    at = sep + 1;
  }
  // A non-empty list whose tags give no code returns an empty string, which differs from the none
  // returned for an empty list.
  return out;
}

std::string remove_string_separator(std::string_view text, char separator) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != separator) out.push_back(c);
  return out;
}

int validate_option_value(std::string_view name, std::string_view value, node* tree) {
  node* n = find_tree_item(tree, name);
  if (!n) return -1;
  if (const auto* list = node_payload<sclist_node>(n); list && n->kind == NODE_SCLIST) {
    bool found = std::any_of(list->items.begin(), list->items.end(),
                             [&](const sclist_item& i) { return i.value == value || i.label == value; });
    return found ? 0 : -1;
  }
  if (auto* field = node_payload<string_node>(n)) {
    // A negative max_length counts as 0, so such a field accepts nothing but the empty value.
    if (value.size() > static_cast<std::size_t>(std::max(field->max_length, 0))) return -1;
    for (char c : value)
      if (!is_valid_char(static_cast<unsigned char>(c), field->valid_type, field->includeCharSet,
                         field->excludeCharSet))
        return -1;
    // Stored only after every character has passed, so a refused value leaves the node's current
    // text untouched.
    field->current = std::string(value);
    return 0;
  }
  if (auto* field = node_payload<number_node>(n)) {
    if (value.empty()) return -1;
    // The separator is passed on as an extra permitted character for fields with decimals; for the
    // others it is empty and a value such as "1.5" is refused.
    const std::string_view separator = field->decimal_place != 0 ? std::string_view(decimal_separator()) : "";
    for (char c : value)
      if (!is_valid_char(static_cast<unsigned char>(c), CLASS_DIGIT, separator, ""))
        return -1;
    // The characters are known to be valid by now; the range is left to set_number_text, and any
    // result other than 1 is a refusal.
    return set_number_text(n, value) == 1 ? 0 : -1;
  }
  return -1;
}

}  // namespace kv
