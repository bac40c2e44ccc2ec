// Dumps of definition nodes on standard output, as the reader writes them while tracing.
#include <algorithm>
#include <cstdio>

#include "client/trace.h"
#include "nodes/node.h"

namespace kv {

namespace {

constexpr uint32_t TRACE_NODES = 0x4;

bool tracing() { return debug_on(TRACE_NODES); }

// Trace lines go to debug_file while the dumps go to standard output, so the two can end up in
// different places. fputs adds no newline, so the text must bring its own.
void trace(const char* line) {
  if (tracing()) std::fputs(line, debug_file);
}

void dump_sclist(const sclist_node& l) {
  std::printf("Printing -------  SCLIST NODE ---------------\n");
  std::printf("label\t\t\t:%s \n", l.label.c_str());
  std::printf("tag\t\t\t:%s \n", l.tag.c_str());
  std::printf("description\t\t:%s \n", l.prompt.c_str());
  std::printf("help\t\t\t:%s \n", l.help.c_str());
  std::printf("defaultItem\t\t:%d \n", l.defaultItem);
  std::printf("no_of_items\t\t:%d \n", l.no_of_items);
  // The loop follows the items actually held, not no_of_items, so the count printed above and the
  // number of blocks below it can differ.
  for (const sclist_item& it : l.items) {
    std::printf("\tPrinting -------  SCLIST STRUCTURE ---------------\n");
    std::printf("\tlabel\t\t\t:%s \n", it.label.c_str());
    std::printf("\tvalue\t\t\t:%s \n", it.value.c_str());
    std::printf("\tprinter_code\t\t:%s \n", it.printer_code.c_str());
    std::printf("\tdescription\t\t:%s \n", it.description.c_str());
    std::printf("\tnext_ptr\t\t:%s \n", it.next_ptr.c_str());
  }
}

// Shows the definition and not the editing state: current and saved are left out. The prompt
// appears twice, under description and under prompt.
void dump_string(const string_node& f) {
  std::printf("Printing -------  STRING NODE ---------------\n");
  std::printf("title\t\t\t:%s \n", f.label.c_str());
  std::printf("tag\t\t\t:%s \n", f.tag.c_str());
  std::printf("description\t\t:%s \n", f.prompt.c_str());
  std::printf("help\t\t\t:%s \n", f.help.c_str());
  std::printf("prompt\t\t\t:%s \n", f.prompt.c_str());
  std::printf("valid Type\t\t:%d \n", f.valid_type);
  std::printf("default string\t\t:%s \n", f.default_string.c_str());
  std::printf("excludeCharSet\t\t:%s \n", f.excludeCharSet.c_str());
  std::printf("includeCharSet\t\t:%s \n", f.includeCharSet.c_str());
  std::printf("Maximum Length\t\t:%d \n", f.max_length);
  std::printf("validation Function\t:%s \n", f.validation_function.c_str());
  std::printf("p_code \t\t\t:%s \n", f.p_code.c_str());
  // The link line is left out when there is no next node, unlike in the menu dump, which prints it
  // even when empty.
  if (!f.next_ptr.empty()) std::printf("Next Node Ptr\t\t:%s \n", f.next_ptr.c_str());
}

// Prints the raw integers: decimal_place is shown beside them but not applied, so a default of 125
// with one decimal place still prints as 125. The derived width and the edited value are left out.
void dump_number(const number_node& f) {
  std::printf("Printing -------  NUMBER NODE ---------------\n");
  std::printf("title\t\t\t:%s \n", f.label.c_str());
  std::printf("tag\t\t\t:%s \n", f.tag.c_str());
  std::printf("description\t\t:%s \n", f.prompt.c_str());
  std::printf("help\t\t\t:%s \n", f.help.c_str());
  std::printf("Default Number\t\t:%d \n", f.default_number);
  std::printf("decimal Place\t\t:%d \n", f.decimal_place);
  std::printf("Mim Range\t\t:%d \n", f.min_range);
  std::printf("Max Range\t\t:%d \n", f.max_range);
  std::printf("Number Type\t\t:%d \n", f.number_type);
  std::printf("Validation Function\t:%s \n", f.validation_function.c_str());
  std::printf("Printer Code\t\t:%s \n", f.printer_code.c_str());
  if (!f.next_ptr.empty()) std::printf("Next Ptr\t\t:%s \n", f.next_ptr.c_str());
}

void dump_pdd(const pdd_node& p) {
  std::printf("Printing -------  PDD NODE ---------------\n");
  std::printf("tag\t\t\t:%s \n", p.tag.c_str());
  std::printf("Initializaiton Sequence :%s \n", p.init_sequence.c_str());
  std::printf("Initializaiton Mode \t:%s \n", p.init_mode.c_str());
  std::printf("End String              :%s \n", p.end_string.c_str());
  std::printf("string1                 :%s \n", p.special_string1.c_str());
  std::printf("string2                 :%s \n", p.special_string2.c_str());
  std::printf("string3                 :%s \n", p.special_string3.c_str());
  // Each special character is printed both as a character and as a number, because control codes
  // don't show on a terminal. The cast keeps the low byte: 321 prints as A, yet its number still
  // reads 321.
  std::printf("special char1   :%c     special char1 (int) %d\n", static_cast<char>(p.special_char1), p.special_char1);
  std::printf("special char2   :%c     special char2 (int) %d\n", static_cast<char>(p.special_char2), p.special_char2);
  std::printf("special char3   :%c     special char3 (int) %d\n", static_cast<char>(p.special_char3), p.special_char3);
}

void dump_ddd(const ddd_node& d) {
  std::printf("Printing -------  DDD NODE ---------------\n");
  std::printf("tag\t\t\t:%s \n", d.tag.c_str());
  std::printf("Transport \t\t:%s \n", d.transport.c_str());
}

// Prints the menu's own fields, then its entries. With names_only set, each entry takes one short
// line; otherwise each entry goes back through print_node_ptr, so submenus are dumped in full
// beneath their parent.
void dump_menu(const menu_node& m, int names_only) {
  trace("print_nodes.c: print_menu_node()\n");
  std::printf("Printing -------  MENU NODE ---------------\n");
  std::printf("label\t\t\t:%s \n", m.label.c_str());
  std::printf("tag\t\t\t:%s \n", m.tag.c_str());
  std::printf("prompt\t\t\t:%s \n", m.prompt.c_str());
  std::printf("help\t\t\t:%s \n", m.help.c_str());
  std::printf("no_of_items\t\t:%d \n", m.no_of_items);
  std::printf("Next Ptr\t\t:%s \n", m.next_ptr.c_str());
  if (tracing()) {
    std::fprintf(debug_file, "print_menu_node: numOfItems= %d\n", m.no_of_items);
    std::fputs("Done with printing label prompt help and no_of_items\n", debug_file);
  }
  // Slots past no_of_items are skipped, and a count larger than the array can't run off its end. A
  // negative count is turned into 0 before the cast, which would otherwise make it enormous. With
  // 12 slots and a count of 2, two entries are printed.
  size_t count = std::min(m.items.size(), static_cast<size_t>(m.no_of_items < 0 ? 0 : m.no_of_items));
  for (size_t i = 0; i < count; ++i) {
    const node& item = m.items[i];
    if (names_only) {
      // The numeric kind comes first so that entries reported as Unknown can still be told apart.
      // Name lists, PDD and DDD nodes all fall under Unknown here.
      std::printf("value is = %d\n", item.kind);
      switch (item.kind) {
        case NODE_MENU: std::printf("\tMENU"); break;
        case NODE_SCLIST: std::printf("\tSCLIST"); break;
        case NODE_STRING: std::printf("\tSTRING"); break;
        case NODE_NUMBER: std::printf("\tNUMBER"); break;
        default: std::printf("\tUnknown"); break;
      }
      std::printf("\t%s\n", item.name.c_str());
    } else {
      // Entries without a payload print nothing on this path, whereas the names_only path still
      // gives them a line.
      print_node_ptr(&item, names_only);
    }
  }
}

}  // namespace

// Picks the dump routine by kind. The kind also decides which record type the payload is read as,
// so the two must agree. A null node or an absent payload stops here, which is what lets the cases
// below dereference the payload.
void print_node_ptr(const node* n, int names_only) {
  trace("print_nodes.c: print_node_ptr()\n");
  if (!n || !n->payload) return;
  // The format must hold exactly one %s, for the node's name. The name reaches only debug_file, so
  // the dump on standard output doesn't show it for the node itself.
  auto name_line = [&](const char* fmt) {
    if (tracing()) std::fprintf(debug_file, fmt, n->name.c_str());
  };
  switch (n->kind) {
    case NODE_MENU:
      name_line("MENU\t\t%s\n");
      dump_menu(*node_payload<menu_node>(n), names_only);
      break;
    // Both list kinds carry an sclist_node, so one routine serves them.
    case NODE_SCLIST:
    case NODE_NAMELIST:
      name_line("SCLIST\t%s\n");
      dump_sclist(*node_payload<sclist_node>(n));
      break;
    case NODE_STRING:
      name_line("STRING\t%s\n");
      dump_string(*node_payload<string_node>(n));
      break;
    case NODE_NUMBER:
      name_line("NUMBER\t%s\n");
      dump_number(*node_payload<number_node>(n));
      break;
    case NODE_PDD:
      name_line("PDDNODE\t%s\n");
      dump_pdd(*node_payload<pdd_node>(n));
      break;
    case NODE_DDD:
      name_line("PDDNODE\t%s\n");
      dump_ddd(*node_payload<ddd_node>(n));
      break;
    // Kinds without a dump routine, such as messages or status nodes, are passed over silently.
    default:
      break;
  }
}

// The nodes lie side by side in one array, and n must not exceed its length, as nothing here can
// check it. Zero or a negative n prints no nodes.
void print_node_array(const node* nodes, int n, int names_only) {
  trace("print_nodes.c: print_node_array()\n");
  if (!nodes) return;
  for (int i = 0; i < n; ++i) {
    // No newline is written, so the text that print_node_ptr traces next continues on this line.
    if (tracing()) std::fprintf(debug_file, "______ NODE PTR #%d", i);
    print_node_ptr(&nodes[i], names_only);
  }
}

// Walks an array of pointers that must end with a null pointer. Other kinds are skipped at this
// level, but they still appear as entries inside a menu that is printed.
void print_menu_nodes(const node* const* nodes, int names_only) {
  trace("print_nodes.c: print_menu_nodes()\n");
  if (!nodes) return;
  for (; *nodes; ++nodes)
    if ((*nodes)->kind == NODE_MENU) print_node_ptr(*nodes, names_only);
}

// The array must end with a null pointer, which is the only thing that stops the loop. Numbering
// starts at 0.
void print_parsed_blocks(const char* const* names) {
  trace("print_nodes.c: print_parsed_blocks()\n");
  if (!names) return;
  for (int i = 0; names[i]; ++i) std::printf("Parsed Node Block # %d = %s\n", i, names[i]);
}

}  // namespace kv
