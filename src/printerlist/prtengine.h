// The printer options of the management program and the printer tools (-h, -v, -G), and the
// engines of lsvtrprt (listing) and chvtrprt (changing print-server settings).
#pragma once
#include <optional>
#include <string>

#include "client/transport.h"
#include "client/types.h"
#include "nodes/node.h"

namespace kv {

// ---- printer options ------------------------------------------------------------------------------
int apply_printer_options(int* argc, char** argv);
// Every argument from index `first` on is a printer address; they are taken out.
int take_host_options(int* argc, char** argv, int first);
int take_printer_option(int* argc, char** argv);
// 0 for a valid view file, 1 otherwise. With server_only the server name goes to `server`.
int read_printer_view_option(int* argc, char** argv, int server_only, std::string* server);

// ---- engines --------------------------------------------------------------------------------------
int list_printers();
int change_printers();
int change_each_printer();
int change_printer_settings(printer_record* printer);
int check_tag_value(tag_var_list& change, const std::string& text, const std::string& host);
int finish_listing(int count);

void statusWaitCallback(const kv_event* event, kv_user_data number);
void printTagVarsCallback(const kv_event* event, kv_user_data number);
void readTagCallback(const kv_event* event, kv_user_data number);
void setTagCallback(const kv_event* event, kv_user_data number);

// The long layout's print-server model name of an adapter type, and the file layout's (none
// for an unknown type).
std::string adapter_model_name(int type);
std::optional<std::string> adapter_file_name(int type);

// Binds the printer list, its loaders, the engines and the client library's request builders
// into the start-up's parts.
void bind_printer_parts();

namespace detail {
void reset_prtengine_for_tests();
// Tests: the tag being changed, the chain the read reply gave and the reset flag.
void set_wanted_tag(uint16_t tag_index);
const std::optional<tag_var_list>& change_chain();
int needs_reset();
}  // namespace detail

}  // namespace kv
