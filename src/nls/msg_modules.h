// The catalog modules: each stores the {key, default text} rows of its own numbers.
#pragma once
#include "nls/nls.h"

namespace kv {

// Each of these writes its module's rows at table[number] and leaves other slots alone, so
// nls_init_table clears the table before calling them. The array must reach the module's highest
// number; nls.cpp passes NLS_LAST + 1 entries. Only pointers are stored, so the table owns no
// text.
void BANmsg(msg_entry* table);
void CATNmsg(msg_entry* table);
void CATPmsg(msg_entry* table);
void CATSmsg(msg_entry* table);
void CATWmsg(msg_entry* table);
void DDDmsg(msg_entry* table);
void DIGmsg(msg_entry* table);
void DSPmsg(msg_entry* table);
void FORmsg(msg_entry* table);
void GENmsg(msg_entry* table);
void HLPmsg(msg_entry* table);
void LDDmsg(msg_entry* table);
void VTRmsg(msg_entry* table);
void MUPDLmsg(msg_entry* table);
void KVmsg(msg_entry* table);
void KVDmsg(msg_entry* table);
void KVWEBmsg(msg_entry* table);
void QVSmsg(msg_entry* table);
void OPmsg(msg_entry* table);
void PADMmsg(msg_entry* table);
void PDDmsg(msg_entry* table);
void QSmsg(msg_entry* table);
void RESmsg(msg_entry* table);
void SCRmsg(msg_entry* table);
void SMITmsg(msg_entry* table);
void STAmsg(msg_entry* table);
void TDDmsg(msg_entry* table);
void TJSmsg(msg_entry* table);
void TRANmsg(msg_entry* table);
void UPDLmsg(msg_entry* table);

}  // namespace kv
