// Arbitrary bytes as a compiled MIB; a parsed tree is also walked by the name resolver.
#include <cstddef>
#include <cstdint>

#include "discovery/cmib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::mib_tree tree;
  if (kv::cmib_parse(data, size, tree) != kv::cmib_status::ok) return 0;
  const char* names[] = {".iso.org.dod.internet.mgmt.mib-2.system.sysDescr.0", "system.sysDescr.0", ".1.3.6.1"};
  for (const char* n : names) {
    auto oid = kv::resolve_object_name(tree, n);
    if (oid) kv::object_id_text(&tree, oid->data(), oid->size());
  }
  return 0;
}
