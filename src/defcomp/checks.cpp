// The compiler's cross-reference checks over the blocks of one definition text.
#include "defcomp/checks.h"

#include <algorithm>

#include "defcomp/defstr.h"

namespace kv {

// Finds names in a definition text that do not resolve to a block and writes what it finds to the
// stream the caller passes. The next_ptr names are copied, reduced with the defstr helpers and
// reported together, so one run shows every missing one. A sub item is looked up by both name and
// kind among the nodes given, while the init sequences are split into parts and the search ends at
// the first unknown part. The functions share no state and leave their inputs unchanged.
int check_required_blocks(const std::vector<std::string>& block_names,
                          const std::vector<std::string>& required_names, std::FILE* out) {
  std::vector<std::string> missing = required_names;
  // uniq_strings drops only adjacent duplicates, so the sort has to come first: b, a, b becomes a,
  // b, and a name is reported once.
  sort_strings(missing, missing.size());
  uniq_strings(missing);
  remove_none_entries(missing);
  std::erase_if(missing, [&](const std::string& name) {
    return std::find(block_names.begin(), block_names.end(), name) != block_names.end();
  });
  if (missing.empty()) return 0;
  std::fputs(
      "\n\nERROR: Unrefrenced blocks\nThe following blocks are reference by the next_ptr but not "
      "found:\n\n",
      out);
  for (const auto& name : missing) std::fprintf(out, "\t%s \n", name.c_str());
  std::fflush(out);
  return -1;
}

int find_sub_item(std::string_view name, const std::vector<const node*>& nodes, int kind,
                  const std::vector<std::string>* extra_names, std::FILE* err) {
  // An extra name passes without any node and without a look at kind.
  if (extra_names &&
      std::find(extra_names->begin(), extra_names->end(), name) != extra_names->end())
    return 0;
  for (const node* n : nodes) {
    // A node of the wrong kind does not end the search, since a later node may carry the same name
    // with the wanted kind.
    if (!n || n->name != name) continue;
    if (n->kind == kind) return 0;
    std::fprintf(err, "\n\n Warning: block '%.*s' seems to have incorrect TYPE,\n",
                 static_cast<int>(name.size()), name.data());
    std::fputs(" I think it should be: ", err);
    switch (kind) {
      case NODE_MENU: std::fputs("MENU\n", err); break;
      case NODE_SCLIST: std::fputs("LIST\n", err); break;
      case NODE_STRING: std::fputs("STRING\n", err); break;
      case NODE_NUMBER: std::fputs("NUMBER\n", err); break;
      default: std::fputs("Unknown\n", err); break;
    }
  }
  return -1;
}

namespace {
// Splits at every separator, keeping empty parts.
std::vector<std::string_view> split_keep_empty(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t hit = text.find(sep, start);
    parts.push_back(text.substr(start, hit == std::string_view::npos ? std::string_view::npos : hit - start));
    if (hit == std::string_view::npos) break;
    start = hit + 1;
  }
  return parts;
}

// Parts are compared exactly, blanks included, and an empty part is looked up like any other name:
// "a,,b" is checked as "a", "" and "b".
bool refs_known(std::string_view sequence, const char* field,
                const std::vector<std::string>& block_names, char sep, std::FILE* err) {
  for (std::string_view part : split_keep_empty(sequence, sep)) {
    if (part == "none" ||
        std::find(block_names.begin(), block_names.end(), part) != block_names.end())
      continue;
    std::fprintf(err, "Failed.\n\nERROR !! Block '%.*s' is refrenced in ",
                 static_cast<int>(part.size()), part.data());
    std::fprintf(err, "'%s' field.\n", field);
    std::fputs("This block is not found in this file.\n\n", err);
    return false;
  }
  return true;
}
}  // namespace

int check_init_block_refs(const std::vector<const node*>& nodes,
                          const std::vector<std::string>& block_names, char separator,
                          std::FILE* err) {
  for (const node* n : nodes) {
    const pdd_node* pdd = node_payload<pdd_node>(n);
    // Nodes that give no pdd_node have no sequences to check.
    if (!pdd) continue;
    if (!refs_known(pdd->init_sequence, "init_sequence", block_names, separator, err) ||
        !refs_known(pdd->banner_init_sequence, "banner_init_sequence", block_names, separator, err))
      return -1;
  }
  return 0;
}

}  // namespace kv
