// The catalog modules and the key and default text of every message number.
#include "nls/msg_modules.h"

namespace kv {

namespace {

enum module_id {
  M_BAN, M_CATN, M_CATP, M_CATS, M_CATW, M_DDD, M_DIG, M_DSP, M_FOR, M_GEN,
  M_HLP, M_LDD, M_VTR, M_MUPDL, M_KV, M_KVD, M_KVWEB, M_QVS, M_OP, M_PADM,
  M_PDD, M_QS, M_RES, M_SCR, M_SMIT, M_STA, M_TDD, M_TJS, M_TRAN, M_UPDL,
};

struct row {
  module_id mod;
  int n;
  const char* key;
  const char* text;
};

constexpr row rows[] = {
#define KV_MSG(mod, n, key, text) {M_##mod, n, key, text},
#define KV_RESERVED(mod, n)
#include "nls/msg_table.inc"
#undef KV_MSG
#undef KV_RESERVED
};

// Rows are grouped by module, so a module's rows are one run.
void fill(msg_entry* table, module_id mod) {
  bool inside = false;
  for (const row& r : rows) {
    if (r.mod == mod) {
      inside = true;
      table[r.n] = {r.key, r.text};
    } else if (inside) {
      break;
    }
  }
}

}  // namespace

#define KV_MODULE(name) \
  void name##msg(msg_entry* table) { fill(table, M_##name); }
KV_MODULE(BAN)
KV_MODULE(CATN)
KV_MODULE(CATP)
KV_MODULE(CATS)
KV_MODULE(CATW)
KV_MODULE(DDD)
KV_MODULE(DIG)
KV_MODULE(DSP)
KV_MODULE(FOR)
KV_MODULE(GEN)
KV_MODULE(HLP)
KV_MODULE(LDD)
KV_MODULE(VTR)
KV_MODULE(MUPDL)
KV_MODULE(KV)
KV_MODULE(KVD)
KV_MODULE(KVWEB)
KV_MODULE(QVS)
KV_MODULE(OP)
KV_MODULE(PADM)
KV_MODULE(PDD)
KV_MODULE(QS)
KV_MODULE(RES)
KV_MODULE(SCR)
KV_MODULE(SMIT)
KV_MODULE(STA)
KV_MODULE(TDD)
KV_MODULE(TJS)
KV_MODULE(TRAN)
KV_MODULE(UPDL)
#undef KV_MODULE

}  // namespace kv
