// Cross-reference checks the compiler runs over the blocks of a definition text.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/node.h"

namespace kv {

// Every required name (next_ptr text) must name a parsed block, unless it is an action (holds
// "()") or holds "none". The missing ones are listed (standard output unless told otherwise).
// 0 or -1.
int check_required_blocks(const std::vector<std::string>& block_names,
                          const std::vector<std::string>& required_names, std::FILE* out = stdout);

// 0 when name is one of the extra names, or a node of that name has the wanted kind; -1 when
// not. A node of that name but another kind is warned about on err and passed over.
int find_sub_item(std::string_view name, const std::vector<const node*>& nodes, int kind,
                  const std::vector<std::string>* extra_names, std::FILE* err = stderr);

// Each separated part of the init_sequence and banner_init_sequence of every printer
// definition node must be a block name or "none". 0 or -1 (with the message on err).
int check_init_block_refs(const std::vector<const node*>& nodes,
                          const std::vector<std::string>& block_names, char separator,
                          std::FILE* err = stderr);

}  // namespace kv
