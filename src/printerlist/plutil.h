// Small pieces around the client's printer list: finding a printer by host and port, sorting
// the list for display, the printer preselected with -G and its other ports, and the model-code
// corrections some printer entries need.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "client/transport.h"
#include "client/types.h"
#include "common/lists.h"
#include "nodes/node.h"

namespace kv {

// The first printer of the list whose host name matches the text's host component by component
// (and whose port is `port` when match_port is set). The resolved host entry goes to `out` when
// given. An unresolvable text reports message 302 and matches nothing.
node* findPrinterByHost(const std::string& text, char port, std::unique_ptr<host_entry>* out,
                        const ptr_list* list, bool match_port);
// Exchange sort by display name (or host name) then port; nothing while sorting is off.
void sortPrinterList(ptr_list* list, bool by_host);

// port 0: none given.
void setPreselectedPrinter(const host_entry* host, char port, const std::string& text);
int isPreselectedPrinter(const printer_record* printer, int with_port);
int addPreselectedPorts(printer_record* printer);
int preselected_done();
void set_preselected_done(int done);

void fixModelCode250(printer_record* printer);
void fixModelCode251(printer_record* printer);

// Values the discovery launch and its reply handler hand each other.
void setDiscoveredAdapterType(int type);  // -1: none
int getDiscoveredAdapterType();
void setDiscoveryPrinter(printer_record* printer);
printer_record* getDiscoveryPrinter();

// The reply of the discovery launch's check of a print server.
void adapterCommCallback(const kv_event* event, kv_user_data number);
// The reply of "Set tag vars" sent for a settings menu.
void applyCallback(const kv_event* event, kv_user_data number);
// The changed values of a settings menu as a tag/value chain; none when nothing changed.
std::optional<tag_var_list> collectChangedValues(const menu_node* menu);

// Tests: forget the preselected printer.
void reset_plutil_for_tests();

}  // namespace kv
