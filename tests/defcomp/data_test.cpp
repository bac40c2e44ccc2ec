// The installed definitions: each compiled file reads back to exactly what its text defines,
// and holds what the formatter, the transport program and the administration screens look up.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "defcomp/parser.h"
#include "nodes/node_file.h"

namespace {

// The path passed in must begin with a slash, as it is joined to the staged etc directory without
// one.
std::string etc(const std::string& rel) { return kvtest::stage_dir() + "/usr/kestrovane/etc" + rel; }

std::vector<std::string> printer_definitions() {
  std::vector<std::string> names;
  if (DIR* d = opendir(etc("/pdd/bin").c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // The size test keeps out a file called just ".b", which would give an empty name.
      if (n.size() > 2 && n.ends_with(".b")) names.push_back(n.substr(0, n.size() - 2));
    }
    closedir(d);
  }
  // readdir promises no order, so sorting keeps the order of the checks and their failure traces
  // the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// The nodes a text defines, parsed in process.
std::vector<kv::node_ptr> parse_text(const std::string& text) {
  deftest::Capture err, out;
  kv::DefScanner sc(text, err.file(), out.file());
  kv::DefParser p(sc, "/nonexistent/never-written", err.file(), out.file());
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return one. After a failed parse the caller still gets whatever nodes the parser holds.
  EXPECT_EQ(p.parse_only(), kv::PARSE_OK) << err.text() << out.text();
  std::vector<kv::node_ptr> nodes;
  // The parser is local and goes away on return, so the caller gets copies that don't depend on
  // it.
  for (const auto& n : p.nodes()) nodes.push_back(kv::copy_node(n.get()));
  return nodes;
}

// Compares one node from the text (a) with the one read from the compiled file (b). A failed
// ASSERT leaves only this function, so the caller's loop goes on to the next pair. The kinds must
// be equal before the switch, since a.kind selects the payload type for both nodes.
void expect_same(const kv::node& a, const kv::node& b) {
  SCOPED_TRACE(a.name);
  ASSERT_EQ(a.name, b.name);
  ASSERT_EQ(a.kind, b.kind);
  switch (a.kind) {
    case kv::NODE_MENU: {
      auto *x = kv::node_payload<kv::menu_node>(&a), *y = kv::node_payload<kv::menu_node>(&b);
      // std::tie compares the fields as one tuple, by position. A new field has to go into both
      // lists at the same place, here and in the cases below, or it stays unchecked or is held
      // against the wrong one.
      EXPECT_EQ(std::tie(x->label, x->prompt, x->help, x->next_ptr, x->tag, x->no_of_items),
                std::tie(y->label, y->prompt, y->help, y->next_ptr, y->tag, y->no_of_items));
      // Differing counts have already been reported above; the smaller one bounds the loop so that
      // it doesn't index past the shorter menu. Items are compared by name and kind only, not by
      // their payloads.
      for (int i = 0; i < std::min(x->no_of_items, y->no_of_items); ++i) {
        EXPECT_EQ(x->items[i].name, y->items[i].name);
        EXPECT_EQ(x->items[i].kind, y->items[i].kind);
      }
      break;
    }
    case kv::NODE_SCLIST: {
      auto *x = kv::node_payload<kv::sclist_node>(&a), *y = kv::node_payload<kv::sclist_node>(&b);
      EXPECT_EQ(std::tie(x->label, x->prompt, x->tag, x->help, x->defaultItem, x->items),
                std::tie(y->label, y->prompt, y->tag, y->help, y->defaultItem, y->items));
      break;
    }
    case kv::NODE_STRING: {
      auto *x = kv::node_payload<kv::string_node>(&a), *y = kv::node_payload<kv::string_node>(&b);
      EXPECT_EQ(std::tie(x->label, x->prompt, x->tag, x->help, x->next_ptr, x->default_string, x->valid_type,
                         x->includeCharSet, x->excludeCharSet, x->max_length, x->validation_function, x->p_code),
                std::tie(y->label, y->prompt, y->tag, y->help, y->next_ptr, y->default_string, y->valid_type,
                         y->includeCharSet, y->excludeCharSet, y->max_length, y->validation_function, y->p_code));
      break;
    }
    case kv::NODE_NUMBER: {
      auto *x = kv::node_payload<kv::number_node>(&a), *y = kv::node_payload<kv::number_node>(&b);
      EXPECT_EQ(std::tie(x->label, x->prompt, x->tag, x->help, x->next_ptr, x->default_number, x->decimal_place,
                         x->min_range, x->max_range, x->validation_function, x->printer_code, x->number_type),
                std::tie(y->label, y->prompt, y->tag, y->help, y->next_ptr, y->default_number, y->decimal_place,
                         y->min_range, y->max_range, y->validation_function, y->printer_code, y->number_type));
      break;
    }
    case kv::NODE_PDD: {
      auto *x = kv::node_payload<kv::pdd_node>(&a), *y = kv::node_payload<kv::pdd_node>(&b);
      EXPECT_EQ(std::tie(x->tag, x->init_sequence, x->banner_init_sequence, x->init_mode, x->end_string,
                         x->special_string1, x->special_string2, x->special_string3, x->special_char1,
                         x->special_char2, x->special_char3),
                std::tie(y->tag, y->init_sequence, y->banner_init_sequence, y->init_mode, y->end_string,
                         y->special_string1, y->special_string2, y->special_string3, y->special_char1,
                         y->special_char2, y->special_char3));
      break;
    }
    case kv::NODE_DDD: {
      auto *x = kv::node_payload<kv::ddd_node>(&a), *y = kv::node_payload<kv::ddd_node>(&b);
      EXPECT_EQ(std::tie(x->tag, x->transport), std::tie(y->tag, y->transport));
      break;
    }
    // A kind without a case here fails the test instead of passing uncompared, so a new node kind
    // needs its own case.
    default:
      ADD_FAILURE() << "unexpected kind " << a.kind;
  }
}

// A loaded definition: the file's nodes by name.
struct Loaded {
  // The pointers in nodes and by_name lead into the items of top's menu, so they must not be used
  // once this object is gone.
  kv::node_ptr top;
  std::vector<const kv::node*> nodes;
  std::map<std::string, const kv::node*> by_name;

  // The file reads back as one menu node whose items are the definitions in file order. If top
  // holds no menu, both containers stay empty; callers assert top before they look anything up.
  explicit Loaded(const std::string& path) : top(kv::read_nodes(path)) {
    auto* menu = kv::node_payload<kv::menu_node>(top.get());
    if (!menu) return;
    for (int i = 0; i < menu->no_of_items; ++i) {
      nodes.push_back(&menu->items[i]);
      // emplace keeps the first node of a repeated name, so by_name can hold fewer entries than
      // nodes, which has them all.
      by_name.emplace(menu->items[i].name, &menu->items[i]);
    }
  }
  // Gives null for a name the file doesn't define. The callers also count on null for a node of
  // another kind, so a non-null result proves both that the name exists and that it has the wanted
  // type.
  template <class T>
  const T* get(const std::string& name) const {
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : kv::node_payload<T>(it->second);
  }
  // A missing list gives an empty vector, just like a list without items. A loop over the result
  // then checks nothing, so a caller that needs values has to test for emptiness itself.
  std::vector<std::string> values(const std::string& list) const {
    std::vector<std::string> v;
    if (auto* l = get<kv::sclist_node>(list))
      for (const auto& it : l->items) v.push_back(it.value);
    return v;
  }
  // Gives the names of a menu's items in order, and an empty vector if there is no such menu.
  std::vector<std::string> entries(const std::string& menu) const {
    std::vector<std::string> v;
    if (auto* m = get<kv::menu_node>(menu))
      for (int i = 0; i < m->no_of_items; ++i) v.push_back(m->items[i].name);
    return v;
  }
};

// Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty string gives one empty part.
// For "a,b" the first separator is at 1, which yields "a" and moves start to 2; the next search
// finds nothing, so the rest, "b", is the last part.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// The option names an expression of a printer code uses.
std::vector<std::string> expression_names(const std::string& code) {
  std::vector<std::string> names;
  // Only the first expression of a code is looked at; a code without one uses no options.
  size_t at = code.find("$${");
  if (at == std::string::npos) return names;
  size_t end = code.find('}', at);
  // Skips the three characters of "$${" and stops before the brace. In "x$${ab}y" at is 1 and end
  // is 6, so two characters are taken from position 4: "ab". Without a closing brace the length is
  // huge and substr cuts it to the rest of the string.
  std::string expr = code.substr(at + 3, end - at - 3);
  for (size_t i = 0; i < expr.size();) {
    // A name starts with a letter and runs on over letters, digits, '_' and '-'. A hyphen
    // therefore binds: "n-1" is one name, while "n - 1" gives only "n".
    if (std::isalpha(static_cast<unsigned char>(expr[i]))) {
      size_t j = i;
      while (j < expr.size() && (std::isalnum(static_cast<unsigned char>(expr[j])) || expr[j] == '_' || expr[j] == '-')) ++j;
      names.push_back(expr.substr(i, j - i));
      i = j;
    } else {
      // Digits, operators and spaces outside a name are stepped over one at a time, so "2*n" gives
      // just "n".
      ++i;
    }
  }
  return names;
}

// Parses the text in process and compares the nodes with those of the compiled file, position by
// position, so a change of order fails too. A failed ASSERT ends this call only; a caller looping
// over definitions goes on with the next.
void expect_round_trip(const std::string& text_path, const std::string& compiled_path) {
  const std::string text = kvtest::read_file(text_path);
  ASSERT_FALSE(text.empty()) << text_path;
  auto parsed = parse_text(text);
  Loaded loaded(compiled_path);
  ASSERT_TRUE(loaded.top) << compiled_path;
  // Has to stop the function on a mismatch, because the loop below indexes both vectors with one
  // counter.
  ASSERT_EQ(loaded.nodes.size(), parsed.size()) << compiled_path;
  for (size_t i = 0; i < parsed.size(); ++i) expect_same(*parsed[i], *loaded.nodes[i]);
}

TEST(InstalledDefinitions, ThereAreAtLeastThreePrinters) {
  auto names = printer_definitions();
  EXPECT_GE(names.size(), 3u);
  // All four names are required, so whenever these checks pass the bound of three above is met as
  // well.
  for (const char* n : {"laser5", "duo", "plotter", "inkjet"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
}

TEST(InstalledDefinitions, PrintersReadBackAsTheirTexts) {
  for (const auto& name : printer_definitions()) {
    SCOPED_TRACE(name);
    const std::string source = kvtest::source_dir() + "/data/pdd/" + name;
    expect_round_trip(source, etc("/pdd/bin/" + name + ".b"));
    // The text installed beside the compiled files must be the same, byte for byte, as the source
    // it was compiled from.
    EXPECT_EQ(kvtest::read_file(etc("/pdd/text/" + name)), kvtest::read_file(source));
  }
}

TEST(InstalledDefinitions, DevicesReadBackAsTheirText) {
  expect_round_trip(kvtest::source_dir() + "/data/ddd/doz", etc("/ddd/bin/doz.b"));
}

TEST(InstalledDefinitions, EveryDefinitionHasItsDescription) {
  const std::string desc = kvtest::read_file(etc("/pdd/bin/desc.file"));
  for (const auto& name : printer_definitions())
    EXPECT_NE(desc.find(name + ".b="), std::string::npos) << name;
  // The device definition is described in the printers' desc.file too, although doz.b itself is
  // under /ddd/bin.
  EXPECT_NE(desc.find("doz.b="), std::string::npos);
}

TEST(InstalledDefinitions, PrinterDefinitionsHoldWhatTheFormatterLooksUp) {
  const std::set<std::string> banner_programs = {"coverpage5", "coverpage3", "coverpagehg"};
  for (const auto& name : printer_definitions()) {
    SCOPED_TRACE(name);
    Loaded d(etc("/pdd/bin/" + name + ".b"));
    ASSERT_TRUE(d.top);
    // The queue's data stream is the first list.
    const kv::sclist_node* first = nullptr;
    std::vector<std::string> streams;
    // Goes through nodes rather than by_name, because the first list means the first in file order
    // and the map is sorted by name.
    for (const auto* n : d.nodes) {
      if (n->kind == kv::NODE_PDD) streams.push_back(n->name);
      if (!first) first = kv::node_payload<kv::sclist_node>(n);
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(first->tag, "ds_list");
    // A value is either one of the two special words, which need no block of their own, or the
    // name of a PDD block in this file.
    for (const auto& v : d.values("ds_list"))
      EXPECT_TRUE(v == "passthrough" || v == "automatic" ||
                  std::find(streams.begin(), streams.end(), v) != streams.end()) << v;

    for (const auto& ds : streams) {
      SCOPED_TRACE(ds);
      auto* pdd = d.get<kv::pdd_node>(ds);
      ASSERT_TRUE(pdd);
      // Both sequences are comma-separated node names, or the word "none". For a stream "pcl",
      // "pcl_copies,pcl_tray" would need two nodes with exactly those names. An empty sequence
      // splits into one empty part and fails the prefix check.
      for (const auto* seq : {&pdd->init_sequence, &pdd->banner_init_sequence}) {
        if (*seq == "none") continue;
        for (const auto& tag : split(*seq, ',')) {
          // Queue tag files key the options by stream and name.
          EXPECT_TRUE(tag.starts_with(ds + "_")) << tag;
          EXPECT_TRUE(d.by_name.count(tag)) << tag;
        }
      }
      // The banner page of the stream, possibly printed through another stream.
      ASSERT_TRUE(d.get<kv::sclist_node>(ds + "_banner_page"));
      std::vector<std::string> banner_streams = {ds};
      // A stream without a banner file of its own hands its banner to the streams listed in
      // banner_type, and each of those must then have the full set of banner nodes.
      if (!d.by_name.count(ds + "_banner_file")) banner_streams = d.values("banner_type");
      ASSERT_FALSE(banner_streams.empty());
      for (const auto& b : banner_streams) {
        auto* file = d.get<kv::string_node>(b + "_banner_file");
        // In the test body a failed ASSERT ends the whole test, so the printers after this one go
        // unchecked in that run.
        ASSERT_TRUE(file) << b;
        EXPECT_TRUE(banner_programs.count(file->default_string)) << file->default_string;
        auto execute = d.values(b + "_execute_banner");
        // Compared as sets, so the order of the two answers is free. A missing list gives an empty
        // set and fails.
        EXPECT_EQ(std::set<std::string>(execute.begin(), execute.end()), (std::set<std::string>{"yes", "no"}));
        for (const auto& paper : d.values(b + "_banner_paper_size"))
          EXPECT_TRUE(paper == "letter" || paper == "A4" || paper == "legal") << paper;
        // The loop above passes on an empty or missing list, so this check is what demands at
        // least one paper size.
        EXPECT_FALSE(d.values(b + "_banner_paper_size").empty());
      }
    }

    for (const auto* n : d.nodes) {
      std::vector<std::string> codes;
      if (auto* l = kv::node_payload<kv::sclist_node>(n)) {
        std::set<std::string> seen;
        for (const auto& it : l->items) {
          // insert reports false for a value already seen, so a list that offers the same value
          // twice fails.
          EXPECT_TRUE(seen.insert(it.value).second) << n->name << " repeats " << it.value;
          codes.push_back(it.printer_code);
        }
      }
      // Both list items and number nodes carry printer codes, and either may hold an expression,
      // so they are gathered before the check.
      if (auto* num = kv::node_payload<kv::number_node>(n)) codes.push_back(num->printer_code);
      // A name used in an expression must be a number node of the same file; a list or string of
      // that name isn't enough.
      for (const auto& code : codes)
        for (const auto& used : expression_names(code)) EXPECT_TRUE(d.get<kv::number_node>(used)) << n->name << ": " << used;
    }
  }
}

TEST(InstalledDefinitions, DeviceDefinitionsHoldWhatTheirUsersLookUp) {
  Loaded d(etc("/ddd/bin/doz.b"));
  ASSERT_TRUE(d.top);
  const std::map<std::string, std::string> transports = {
      {"network", "/usr/kestrovane/bin/sockfeed"},
      {"network_ejn", "/usr/kestrovane/bin/jobfeed"},
      {"serial", "/usr/kestrovane/bin/ttyfeed"},
      {"parallel", "/usr/kestrovane/bin/lptfeed"},
  };
  // Each connection type names a device node, whose transport must be the exact path of its
  // program.
  for (const auto& [type, program] : transports) {
    auto* ddd = d.get<kv::ddd_node>(type);
    ASSERT_TRUE(ddd) << type;
    EXPECT_EQ(ddd->transport, program);
  }
  auto types = d.values("transport_type");
  // The loop above finds missing types; comparing the sets also catches an extra one on offer that
  // has no transport here.
  EXPECT_EQ(std::set<std::string>(types.begin(), types.end()),
            (std::set<std::string>{"network", "network_ejn", "serial", "parallel"}));

  // The screens the administration program pushes by name.
  for (const char* menu : {"network_host_menu", "network_options", "network_options_ejn", "serial_options",
                           "add_printer_menu"})
    EXPECT_TRUE(d.get<kv::menu_node>(menu)) << menu;
  EXPECT_TRUE(d.get<kv::sclist_node>("quenra_ports"));
  EXPECT_EQ(d.get<kv::menu_node>("network_host_menu")->next_ptr, "process_ip()");
  EXPECT_EQ(d.get<kv::menu_node>("add_printer_menu")->next_ptr, "add_network_printer()");
  auto add = d.entries("add_printer_menu");
  for (const char* field : {"network_host", "port_number", "read_net_host_comm", "write_net_host_comm"})
    EXPECT_NE(std::find(add.begin(), add.end(), field), add.end()) << field;

  // Every key the transport program turns into a back-end option is asked for somewhere.
  for (const char* tag : {"serial_device", "other_serial_device", "baud_rate", "data_bits", "parity",
                          "serial_protocol", "parallel_device", "other_parallel_device", "bpp_device",
                          "network_host", "quenra_ports", "logfile", "kv_server_hostname",
                          "alt_kv_server_hostname", "administrator", "alt_mail_hostname", "ir_user", "pr_user",
                          "ir_admin"})
    EXPECT_TRUE(d.by_name.count(tag)) << tag;
  // The raw TCP back end takes no management server and no mail domain.
  auto raw = d.entries("network_options");
  // An absent menu would pass these checks, as its entry list is empty; the lookup of
  // network_options among the screens above is what fails in that case.
  for (const char* field : {"kv_server_hostname", "alt_kv_server_hostname", "alt_mail_hostname"})
    EXPECT_EQ(std::find(raw.begin(), raw.end(), field), raw.end()) << field;

  // Values the back ends accept.
  const std::set<std::string> rates = {"50", "75", "110", "134", "150", "200", "300", "600", "1200", "1800",
                                       "2400", "4800", "9600", "19200", "38400"};
  // These loops judge only the values that are offered, and an empty list passes. That the names
  // exist at all is checked by the tag loop above.
  for (const auto& v : d.values("baud_rate")) EXPECT_TRUE(rates.count(v)) << v;
  for (const auto& v : d.values("data_bits")) EXPECT_TRUE(v == "7" || v == "8") << v;
  for (const auto& v : d.values("parity"))
    EXPECT_TRUE(v == "none" || v == "even" || v == "odd" || v == "ignore") << v;
  for (const char* notice : {"ir_user", "pr_user", "ir_admin"})
    for (const auto& v : d.values(notice)) EXPECT_TRUE(v == "mail" || v == "write" || v == "none") << v;
  for (const auto& v : d.values("bpp_device")) EXPECT_TRUE(v == "yes" || v == "no") << v;
  for (const auto& v : d.values("quenra_ports")) EXPECT_TRUE(v == "1" || v == "2" || v == "3") << v;
}

}  // namespace
