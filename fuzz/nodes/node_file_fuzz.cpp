// Node file reader on arbitrary bytes; a tree that is read is also copied and dropped, which
// walks every shared payload.
#include <cstddef>
#include <cstdint>

#include "nodes/node_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::node_ptr top = kv::read_nodes_buffer(data, size);
  if (top) kv::node_ptr copy = kv::copy_node(top.get());
  return 0;
}
