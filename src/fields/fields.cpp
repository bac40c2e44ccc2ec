// Field values by tag and the edit state of fields (commit and discard).
#include "fields/fields.h"

#include <algorithm>
#include <set>

#include "common/host.h"
#include "nls/nls.h"
#include "fields/charclass.h"
#include "fields/options.h"

namespace kv {

namespace {

// Visits the fields of a tree depth first until the visitor returns true. A MENU already on the
// path (a tree whose items share payloads can name itself) is not entered again.
template <class Node, class Visit>
bool walk(Node* n, Visit& visit, std::vector<const menu_node*>& path) {
  // A MENU is only a container: its items are visited, but the MENU node itself never reaches the
  // visitor.
  if (auto* m = node_payload<menu_node>(n)) {
    if (std::find(path.begin(), path.end(), m) != path.end()) return false;
    path.push_back(m);
    // The item count is held to both no_of_items and the real length of items. A negative
    // no_of_items becomes 0 before the cast, which would otherwise turn it into a huge size.
    const size_t count = std::min(m->items.size(), static_cast<size_t>(std::max(m->no_of_items, 0)));
    bool done = false;
    for (size_t i = 0; i < count && !done; ++i) done = walk(&m->items[i], visit, path);
    // The path holds only the MENUs above the current node, so a payload shared by two sibling
    // items is still walked under both.
    path.pop_back();
    return done;
  }
  return visit(n);
}

// Starts the search with an empty path and passes the visitor on by reference, so one visitor
// object serves the whole tree. The result is true only when the visitor stopped the walk.
template <class Node, class Visit>
bool walk(Node* n, Visit visit) {
  std::vector<const menu_node*> path;
  return walk(n, visit, path);
}

// Points at the tag inside the payload, or is null for a node that is none of these four kinds. A
// field without a tag gives an empty text instead, so callers that visit every node test for both.
const std::string* field_tag(const node* n) {
  if (const auto* l = node_payload<sclist_node>(n)) return &l->tag;
  if (const auto* s = node_payload<string_node>(n)) return &s->tag;
  if (const auto* num = node_payload<number_node>(n)) return &num->tag;
  if (const auto* i = node_payload<info_line>(n)) return &i->tag;
  return nullptr;
}

// The sign is tested first, because a negative index cast to size_t would be a large positive one.
bool valid_index(int32_t i, size_t size) { return i >= 0 && static_cast<size_t>(i) < size; }

// Takes only an exact match with one of the items; among equal items the first is chosen. Setting
// current and saved together makes the choice a committed one, so a later cancel_node does not
// undo it. A refused text changes neither index.
const std::string* set_sclist(sclist_node* l, std::string_view text) {
  for (size_t i = 0; i < l->items.size(); ++i) {
    if (l->items[i].value == text) {
      l->current = l->saved = static_cast<int32_t>(i);
      return &l->items[i].value;
    }
  }
  nls_report(352, MSG_TYPE_INFO, "NVC", "", std::string(text), l->tag);
  return nullptr;
}

// Length and characters are checked before anything is stored. The validator is handed only the
// node, so the text has to be in the field before it runs.
const std::string* set_string(node* n, string_node* s, std::string_view text) {
  const std::string t(text);
  // A negative max_length counts as 0, which leaves room for the empty text only.
  if (t.size() > static_cast<size_t>(std::max(s->max_length, 0))) {
    nls_report(412, MSG_TYPE_INFO, "BC", "", t, s->tag);
    return nullptr;
  }
  for (char c : t) {
    if (!is_valid_char(static_cast<unsigned char>(c), s->valid_type, s->includeCharSet, s->excludeCharSet)) {
      nls_report(216, MSG_TYPE_INFO, "BC", "", c, t, s->tag);
      return nullptr;
    }
  }
  s->current = s->saved = t;
  if (!run_validator(n)) return nullptr;
  return &s->saved;
}

// Checks go from cheap to specific: characters, form, range, then the field's own validator. The
// number itself is stored last, once all of them have passed.
const std::string* set_number(node* n, number_node* f, std::string_view text) {
  const std::string t(text);
  const std::string sep = decimal_separator().empty() ? std::string(".") : decimal_separator();
  // The separator is an allowed character only for a field with decimal places; for a whole-number
  // field the loop below refuses it like a letter.
  const std::string_view include = f->decimal_place != 0 ? std::string_view(sep) : std::string_view();
  for (char c : t) {
    if (!is_valid_char(static_cast<unsigned char>(c), CLASS_DIGIT, include, "")) {
      nls_report(218, MSG_TYPE_INFO, "BC", "", c, t, f->tag);
      return nullptr;
    }
  }
  const size_t first = t.find(sep);
  std::optional<int64_t> value = number_text_value(t, f->decimal_place, sep);
  if (!value) {
    // Only separator characters can make it so: a second separator, or one on its own.
    size_t second = first == std::string::npos ? std::string::npos : t.find(sep, first + sep.size());
    char bad = second != std::string::npos ? t[second] : (first != std::string::npos ? t[first] : t.front());
    nls_report(218, MSG_TYPE_INFO, "BC", "", bad, t, f->tag);
    return nullptr;
  }
  // The range is tested on the 64-bit value, before it is narrowed to 32 bits for storing.
  if (*value < f->min_range || *value > f->max_range) {
    nls_report(354, MSG_TYPE_INFO, "NTB", "", t, fixed_point_text(f->min_range, f->decimal_place),
               fixed_point_text(f->max_range, f->decimal_place), f->tag);
    return nullptr;
  }
  // Decimals beyond the field's places were cut from the value; the text says so too.
  const bool cut = first != std::string::npos &&
                   t.size() - first - sep.size() > static_cast<size_t>(std::clamp(f->decimal_place, 0, MAX_DECIMALS));
  // With one decimal place, "1.25" has two characters after the separator, so its text is rebuilt
  // from the value; "1.5" has one and stays as typed.
  f->text = cut ? fixed_point_text(*value, f->decimal_place, sep) : t;
  if (!run_validator(n)) return nullptr;
  f->value = f->saved = static_cast<int32_t>(*value);
  return &f->text;
}

// The visitor returns false for every field, so the walk never stops early. Information lines have
// no editing value and are passed over.
void commit(node* n, bool apply) {
  walk(n, [apply](node* f) {
    if (auto* l = node_payload<sclist_node>(f)) {
      if (apply)
        l->saved = l->current;
      else
        l->current = l->saved;
    } else if (auto* s = node_payload<string_node>(f)) {
      if (apply)
        s->saved = s->current;
      else
        s->current = s->saved;
    } else if (auto* num = node_payload<number_node>(f)) {
      if (apply)
        num->saved = num->value;
      else
        num->value = num->saved;
      // A NUMBER has no committed copy of its text, so the text is made again from value. Without
      // this, a cancelled entry would still show in the field.
      format_number_text(num);
    }
    return false;
  });
}

void report_memory(int line) { nls_report(301, MSG_TYPE_ERROR, "IME", "", "fields.cpp", line); }

int& accept_flag() {
  static int flag = 1;
  return flag;
}

dev_que_core& registered_core() {
  static dev_que_core core;
  return core;
}

}  // namespace

// The pointer leads into the tree, so it lasts only as long as the field's payload and text do. An
// SCLIST whose saved index is out of range yields nothing, and the search goes on to later fields
// of the same tag.
const std::string* get_node_value(const node* n, std::string_view tag) {
  const std::string* found = nullptr;
  walk(n, [&](const node* f) {
    const std::string* t = field_tag(f);
    // Untagged fields never match, not even when the tag asked for is empty.
    if (!t || t->empty() || *t != tag) return false;
    if (const auto* l = node_payload<sclist_node>(f)) {
      if (valid_index(l->saved, l->items.size())) found = &l->items[static_cast<size_t>(l->saved)].value;
    } else if (const auto* s = node_payload<string_node>(f)) {
      found = &s->saved;
    } else if (const auto* num = node_payload<number_node>(f)) {
      found = &num->text;
    } else if (const auto* i = node_payload<info_line>(f)) {
      found = &i->value;
    }
    return found != nullptr;
  });
  return found;
}

// A refusal does not end the search. If two STRING fields share a tag and hold 3 and 10
// characters, "abcde" is refused by the first with message 412 and then stored in the second.
const std::string* set_node_value(node* n, std::string_view tag, std::string_view text) {
  const std::string* result = nullptr;
  walk(n, [&](node* f) {
    const std::string* t = field_tag(f);
    if (!t || t->empty() || *t != tag) return false;
    if (auto* l = node_payload<sclist_node>(f)) {
      result = set_sclist(l, text);
    } else if (auto* s = node_payload<string_node>(f)) {
      result = set_string(f, s, text);
    } else if (auto* num = node_payload<number_node>(f)) {
      result = set_number(f, num, text);
    } else if (auto* i = node_payload<info_line>(f)) {
      // An information line takes any text: no length, character or validator check applies.
      i->value = std::string(text);
      result = &i->value;
    }
    return result != nullptr;
  });
  return result;
}

void apply_node(node* n) { commit(n, true); }
void cancel_node(node* n) { commit(n, false); }

// The caller owns the array. A tag used by several fields appears once for each of them.
string_array_ptr get_node_tags(const node* n) {
  string_array_ptr tags;
  if (!darray_new(tags)) {
    report_memory(__LINE__);
    return nullptr;
  }
  bool failed = walk(n, [&](const node* f) {
    if (!node_payload<sclist_node>(f) && !node_payload<string_node>(f) && !node_payload<number_node>(f)) return false;
    const std::string* t = field_tag(f);
    if (t->empty()) return false;
    // darray_add giving 0 is taken as a failure; it stops the walk, which then returns true.
    return darray_add(tags.get(), *t) == 0;
  });
  if (failed) {
    report_memory(__LINE__);
    darray_free(tags);
    return nullptr;
  }
  return tags;
}

void set_accept_flag(int value) { accept_flag() = value; }
int get_accept_flag() { return accept_flag(); }

void set_dev_que_core(dev_que_core core) { registered_core() = std::move(core); }

int create_dev_que_node() {
  const dev_que_core& core = registered_core();
  // An empty current_node function is the sign that no core was registered; this case gives no
  // message.
  if (!core.current_node) return -1;
  return create_dev_que_node(core);
}

// Changes display kind, mode and possibly the stacks of the core, so every way out after these
// changes must run through the restoring lines at the end. That is why failures set a flag instead
// of returning.
int create_dev_que_node(const dev_que_core& core) {
  constexpr int DISPLAY_COMMAND_LINE = 4;
  const int start_display = core.display_kind();
  core.set_display_kind(DISPLAY_COMMAND_LINE);

  const int found_mode = core.mode();
  const char* start = nullptr;
  int working_mode = found_mode;
  bool swapped = false;
  switch (found_mode) {
    case 5: case 6: case 9: case 10:
      core.swap_stacks();
      swapped = true;
      break;
    default:
      break;
  }
  // Modes 5 and 6 run as mode 4, modes 9 and 10 as mode 8. Found mode 6 therefore gives working
  // mode 4 and active mode 6.
  switch (found_mode) {
    case 4: case 5: case 6:
      working_mode = 4;
      start = "device_name";
      break;
    case 8: case 9: case 10:
      working_mode = 8;
      start = "mkvtrprtTopNode";
      break;
    case 12:
      start = "mkbootp()";
      break;
    default:
      break;
  }
  auto is_end = [&](const std::string& step) {
    if (found_mode == 12) return step == "add_bootp_entry()";
    return step == "install_queue()" || step == "install_device()";
  };

  bool failed = false;
  if (!start) {
    nls_report(270, MSG_TYPE_ERROR, "IE", "", "fields.cpp", __LINE__, found_mode);
    failed = true;
  } else {
    core.set_mode(working_mode);
    // The validators see the tool's own mode: changing a device is not making one.
    core.set_active_mode(found_mode);
    if (!core.push_top_node(start)) {
      nls_report(270, MSG_TYPE_ERROR, "IE", "", "fields.cpp", __LINE__, found_mode);
      failed = true;
    }
  }

  bool reached = false;
  // Names of the screens entered since an option was last used: entering one again means the
  // steps go round without using anything, and the run stops.
  std::set<std::string> unproductive;
  for (node* current = failed ? nullptr : core.current_node();
       current && !reached && !failed && !option_list().empty();) {
    // If A leads to B and back to A with no option used since, the second A stops the run. Had B
    // used one, the set would hold only B and A could be entered again.
    if (!unproductive.insert(current->name).second) break;
    string_array_ptr tags = get_node_tags(current);
    if (!tags) {
      failed = true;
      break;
    }
    for (const std::string& tag : tags->items) {
      // Taking the option removes it, so each entry serves one field, and an older entry of the
      // same name is left for a later screen. An entry with an empty value is used up too, but
      // sets nothing.
      std::string value = take_option(tag);
      if (value.empty()) continue;
      unproductive.clear();
      unproductive.insert(current->name);
      // The remaining tags are still tried after a refusal, so one run reports every bad value of
      // the screen.
      if (!set_node_value(current, tag, value)) failed = true;
    }
    if (failed) break;
    if (is_end(core.next_step(current))) {
      reached = true;
      break;
    }
    // A step that enters a screen pushes a copy with a payload of its own.
    const void* before = current->payload.get();
    core.go_forward();
    node* next = core.current_node();
    if (!next || next->payload.get() == before) break;  // the step went nowhere
    current = next;
  }
  // The loop also ends when the options run out, possibly just after moving to a new screen. That
  // is still a success if the install action is the next step from there.
  if (!failed && !reached) {
    node* current = core.current_node();
    if (!current || !is_end(core.next_step(current))) {
      nls_report(330, MSG_TYPE_INFO, "MFOT", "", core.program_name());
      failed = true;
    }
  }

  core.set_display_kind(start_display);
  core.set_mode(found_mode);
  if (swapped) core.swap_stacks();
  return failed ? -1 : 0;
}

// Only a STRING can be secret, and the tag alone decides.
bool is_secret_field(const node* n) {
  const string_node* s = node_payload<string_node>(n);
  return s && s->tag == WRITE_COMMUNITY_TAG;
}

}  // namespace kv
