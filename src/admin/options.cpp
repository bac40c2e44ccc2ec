// The option interpreter of the command-line tools.
#include "admin/options.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/navigation.h"
#include "admin/personality.h"
#include "admin/startup.h"
#include "nls/nls.h"
#include "fields/fields.h"
#include "fields/options.h"

namespace kv {

namespace {

using T = option_table;

// Rows are tried in table order, not command-line order, so -p and -a are taken out before -o
// claims everything that follows it. The parent table keeps this static's address.
const T& serial_sub() {
  static const T t = {{"-p", "serial_device", nullptr, FLAG_REQ_REQVAL, nullptr},
                      {"-a", "other_serial_device", nullptr, FLAG_OPT_REQVAL, nullptr},
                      {"-o", nullptr, nullptr, FLAG_OPT_PAIRS, nullptr}};
  return t;
}
const T& parallel_sub() {
  static const T t = {{"-p", "parallel_device", nullptr, FLAG_REQ_REQVAL, nullptr},
                      {"-a", "other_parallel_device", nullptr, FLAG_OPT_REQVAL, nullptr},
                      {"-o", nullptr, nullptr, FLAG_OPT_PAIRS, nullptr}};
  return t;
}
const T& network_sub() {
  static const T t = {{"-h", "network_host", nullptr, FLAG_REQ_REQVAL, nullptr},
                      {"-p", "quenra_ports", nullptr, FLAG_OPT_REQVAL, nullptr},
                      {"-o", nullptr, nullptr, FLAG_OPT_PAIRS, nullptr}};
  return t;
}
// With no rows, walk() returns 0 at once, so a branch to this table takes nothing beyond its own
// flag; whatever else is given stays for apply_option_table to report.
const T& empty_sub() {
  static const T t;
  return t;
}
// The FLAG_OPT_LAST rows share one tag, and the first one found in row order ends the walk. Given
// -s -v, the -v row comes first, verbose_list is recorded and -s stays in argv, where
// apply_option_table rejects it. -i and -q must stand above these rows or they could be skipped.
const T& lsvtrprt_adapter_sub() {
  static const T t = {{"-i", "interactive_tag", "interactive", FLAG_OPT, nullptr},
                      {"-q", "lsvtrprt_output_type", "colon", FLAG_OPT, nullptr},
                      {"-v", "lsvtrprt_display_type", "verbose_list", FLAG_OPT_LAST, nullptr},
                      {"-d", "lsvtrprt_display_type", "ip_list", FLAG_OPT_LAST, nullptr},
                      {"-s", "lsvtrprt_display_type", "short_list", FLAG_OPT_LAST, nullptr},
                      {"-l", "lsvtrprt_display_type", "long_list", FLAG_OPT_LAST, nullptr},
                      {"-f", "lsvtrprt_display_type", "file_list", FLAG_OPT_LAST, nullptr},
                      {"-L", "lsvtrprt_display_type", "printer_list", FLAG_OPT_LAST, nullptr}};
  return t;
}
const T& chvtrprt_adapter_sub() {
  static const T t = {{"-c", "adpt_contact_name", nullptr, FLAG_OPT_REQVAL, nullptr},
                      {"-l", "adpt_contact_loc", nullptr, FLAG_OPT_REQVAL, nullptr},
                      {"-L", "adpt_vtrlink_active", nullptr, FLAG_OPT_REQVAL, nullptr},
                      {"-N", "adpt_ipx_active", nullptr, FLAG_OPT_REQVAL, nullptr},
                      {"-A", "adpt_apple_active", nullptr, FLAG_OPT_REQVAL, nullptr},
                      {"-P", "adpt_tcpip_active", nullptr, FLAG_OPT_REQVAL, nullptr},
                      {"-B", "adpt_tcpip_bootp", nullptr, FLAG_OPT_REQVAL, nullptr},
                      {"-t", "adpt_job_timeout", nullptr, FLAG_OPT_REQVAL, nullptr},
                      {"-u", "adpt_LAA", nullptr, FLAG_OPT_REQVAL, nullptr},
                      {"-R", "reset_adapter", "reset", FLAG_OPT, nullptr}};
  return t;
}

// A null tag records nothing, which lets a table demand or swallow a flag, such as -c, without
// storing it.
void record(const char* tag, const std::string& value) {
  if (tag) add_option(tag, value);
}
// Keeps a null default_value away from the std::string overload, where building a string from null
// is undefined; a null default is recorded as an empty value.
void record(const char* tag, const char* value) {
  if (tag) add_option(tag, value ? value : "");
}

// Every argument after the option is a tag=value pair; the option and the pairs are taken out.
int take_pairs(int* argc, char** argv, int index, const char* flag) {
  if (index + 1 >= *argc) {
    nls_report(326, MSG_TYPE_ERROR, "MA", "", program_name(), flag);
    return -1;
  }
  for (int i = index + 1; i < *argc; ++i) {
    const char* pair = argv[i];
    // Splits at the first '=', so a=b=c gives tag a and value b=c; a word without '=' becomes a
    // tag with an empty value.
    const char* eq = std::strchr(pair, '=');
    if (eq)
      add_option(std::string_view(pair, static_cast<size_t>(eq - pair)), eq + 1);
    else
      add_option(pair, "");
  }
  // Removed in one go after the loop, since removing inside it would shift argv under the index.
  // With *argc 6 and the option at 3, the count is 3: the option and its two pairs.
  remove_arguments(argc, argv, index, *argc - index);
  return 0;
}

// Walks one table; 1 when a branch or a last flag ended the walk early, 0 at the table's end,
// -1 on failure.
int walk(int* argc, char** argv, const option_table& table) {
  for (const flag_spec& f : table) {
    int at = f.option ? find_option(argc, argv, f.option) : -1;
    bool present = at >= 0;
    switch (f.type) {
      // This row has no option text to look for, so reaching it is the error: in mkvtrdev_options
      // that happens when none of -ser, -par and -net ended the walk.
      case FLAG_NOT_ENOUGH:
        nls_report(329, MSG_TYPE_ERROR, "MF", "", program_name());
        return -1;
      case FLAG_OPT_LAST:
        if (present) {
          remove_arguments(argc, argv, at, 1);
          record(f.tag, f.default_value);
          return 1;
        }
        break;
      case FLAG_OPT:
        if (present) {
          remove_arguments(argc, argv, at, 1);
          record(f.tag, f.default_value);
        }
        break;
      case FLAG_REQ:
        if (!present) {
          nls_report(328, MSG_TYPE_ERROR, "MNA", "", program_name(), f.option);
          return -1;
        }
        remove_arguments(argc, argv, at, 1);
        record(f.tag, f.default_value);
        break;
      case FLAG_REQ_OPTVAL:
      case FLAG_REQ_REQVAL:
        if (!present) {
          nls_report(328, MSG_TYPE_ERROR, "MF", "", program_name(), f.option);
          return -1;
        }
        [[fallthrough]];
      case FLAG_OPT_OPTVAL:
      case FLAG_OPT_REQVAL:
        if (present) {
          std::optional<std::string> v = take_option_value(argc, argv, f.option);
          bool needs = f.type == FLAG_OPT_REQVAL || f.type == FLAG_REQ_REQVAL;
          if (!v && needs) {
            nls_report(325, MSG_TYPE_ERROR, "MA", "", program_name(), f.option);
            return -1;
          }
          // A missing value gets this far only for the OPTVAL types, which fall back to the row's
          // default.
          if (v)
            record(f.tag, *v);
          else
            record(f.tag, f.default_value);
        }
        break;
      case FLAG_IGNORED_8:
      case FLAG_IGNORED_9:
        break;
      case FLAG_REQ_PAIRS:
        if (!present) {
          nls_report(328, MSG_TYPE_ERROR, "MF", "", program_name(), f.option);
          return -1;
        }
        [[fallthrough]];
      case FLAG_OPT_PAIRS:
        if (present && take_pairs(argc, argv, at, f.option) != 0) return -1;
        break;
      case FLAG_PRINTER_12:
      case FLAG_PRINTER_13:
        if (present) {
          // Without a bound handler the option stays in argv and the walk goes on with the next
          // row.
          if (!parts().apply_printer_options) break;
          if (parts().apply_printer_options(argc, argv) < 0) return -1;
        }
        break;
      case FLAG_REQ_BRANCH:
        if (!present) {
          nls_report(328, MSG_TYPE_ERROR, "MF", "", program_name(), f.option);
          return -1;
        }
        [[fallthrough]];
      case FLAG_OPT_BRANCH:
        if (present) {
          remove_arguments(argc, argv, at, 1);
          record(f.tag, f.default_value);
          if (f.sub_table && walk(argc, argv, *f.sub_table) < 0) return -1;
          // Rows below a taken branch are not tried, even if the sub-table was walked to its end.
          // For -ser together with -par, the serial row wins and -par is left over as an error.
          return 1;
        }
        break;
      case FLAG_DEFAULT_BRANCH:
        if (present) {
          remove_arguments(argc, argv, at, 1);
          record(f.tag, f.default_value);
        }
        // The sub-table is walked whether or not the flag was given, but the tag is recorded only
        // when it was: lsvtrprt -v alone records verbose_list and no adpt_or_pri_tag.
        if (f.sub_table && walk(argc, argv, *f.sub_table) < 0) return -1;
        return 1;
      default:
        break;
    }
  }
  return 0;
}

}  // namespace

// -c and -d come first because a transport branch ends the walk, and a required row below it would
// go unchecked.
const option_table& mkvtrdev_options() {
  static const T t = {{"-c", nullptr, nullptr, FLAG_REQ, nullptr},
                      {"-d", "device_name", nullptr, FLAG_REQ_REQVAL, nullptr},
                      {"-ser", "transport_type", "serial", FLAG_OPT_BRANCH, &serial_sub()},
                      {"-par", "transport_type", "parallel", FLAG_OPT_BRANCH, &parallel_sub()},
                      {"-net", "transport_type", "network", FLAG_OPT_BRANCH, &network_sub()},
                      {nullptr, nullptr, nullptr, FLAG_NOT_ENOUGH, nullptr}};
  return t;
}

// -o has to stay last: it consumes every argument after it, so an option written behind the pairs,
// as in -o a=b -d dev, is kept out of them only because its own row came earlier.
const option_table& mkvtrque_options() {
  static const T t = {{"-c", nullptr, nullptr, FLAG_REQ, nullptr},
                      {"-q", "queue_name", nullptr, FLAG_REQ_REQVAL, nullptr},
                      {"-b", "printer_desc", nullptr, FLAG_OPT_REQVAL, nullptr},
                      {"-d", "device_name", nullptr, FLAG_REQ_REQVAL, nullptr},
                      {"-p", "pdd", nullptr, FLAG_REQ_REQVAL, nullptr},
                      {"-s", "ds_list", nullptr, FLAG_REQ_REQVAL, nullptr},
                      {"-o", nullptr, nullptr, FLAG_OPT_PAIRS, nullptr}};
  return t;
}

const option_table& mkbootp_options() {
  static const T t = {{"-c", nullptr, nullptr, FLAG_REQ, nullptr},
                      {"-a", "bootp_hwaddr", nullptr, FLAG_REQ_REQVAL, nullptr},
                      {"-g", "bootp_gateway", nullptr, FLAG_REQ_REQVAL, nullptr},
                      {"-m", "bootp_subnet", nullptr, FLAG_REQ_REQVAL, nullptr},
                      {"-h", "network_host", nullptr, FLAG_REQ_REQVAL, nullptr},
                      {"-t", "bootp_nettype", nullptr, FLAG_REQ_REQVAL, nullptr}};
  return t;
}

// -a has to be the last row, as a default branch ends the walk even when its flag is absent. -D
// ends it with nothing recorded, both tag and sub-table being null, and -R is accepted but not
// stored for want of a tag.
const option_table& lsvtrprt_options() {
  static const T t = {{"-D", nullptr, nullptr, FLAG_OPT_BRANCH, nullptr},
                      {"-R", nullptr, nullptr, FLAG_OPT_OPTVAL, nullptr},
                      {"-h", nullptr, nullptr, FLAG_PRINTER_12, nullptr},
                      {"-p", "adpt_or_pri_tag", "printer", FLAG_OPT_BRANCH, &empty_sub()},
                      {"-a", "adpt_or_pri_tag", "adapter", FLAG_DEFAULT_BRANCH, &lsvtrprt_adapter_sub()}};
  return t;
}

const option_table& chvtrprt_options() {
  static const T t = {{"-D", nullptr, nullptr, FLAG_OPT_BRANCH, nullptr},
                      {"-h", nullptr, nullptr, FLAG_PRINTER_12, nullptr},
                      {"-p", "adpt_or_pri_tag", "printer", FLAG_OPT_BRANCH, &empty_sub()},
                      {"-a", "adpt_or_pri_tag", "adapter", FLAG_DEFAULT_BRANCH, &chvtrprt_adapter_sub()}};
  return t;
}

namespace {

// Every flag of a table and its sub-tables, with its type.
void collect_flags(const option_table& table, std::vector<const flag_spec*>& out) {
  for (const flag_spec& f : table) {
    if (f.option) out.push_back(&f);
    if (f.sub_table) collect_flags(*f.sub_table, out);
  }
}

}  // namespace

// Reports all unknown flags together and records no options. The flags of every branch are pooled,
// so one from the wrong branch, such as -h with -ser, passes here and is left for
// apply_option_table to catch. 0 also means that no table applied and nothing was checked.
int check_unknown_flags(int argc, char** argv, int program) {
  const option_table* table = nullptr;
  auto has = [&](const char* flag) { return find_option(&argc, argv, flag) >= 0; };
  switch (program) {
    case PROG_MKVTRDEV: table = has("-c") ? &mkvtrdev_options() : nullptr; break;
    case PROG_MKVTRQUE: table = has("-c") ? &mkvtrque_options() : nullptr; break;
    case PROG_MKBOOTP: table = has("-c") ? &mkbootp_options() : nullptr; break;
    case PROG_LSVTRPRT: table = has("-D") ? nullptr : &lsvtrprt_options(); break;
    case PROG_CHVTRPRT: table = has("-D") ? nullptr : &chvtrprt_options(); break;
    default: break;
  }
  if (!table) return 0;
  std::vector<const flag_spec*> flags;
  collect_flags(*table, flags);
  // Taken before the table is applied: the server options and -Version.
  static const flag_spec server = {"-S", nullptr, nullptr, FLAG_OPT_REQVAL, nullptr};
  static const flag_spec no_server = {"-NS", nullptr, nullptr, FLAG_OPT, nullptr};
  static const flag_spec version = {"-Version", nullptr, nullptr, FLAG_OPT, nullptr};
  flags.insert(flags.end(), {&server, &no_server, &version});
  std::vector<std::string> unknown;
  for (int i = 1; i < argc && argv[i]; ++i) {
    const std::string_view a = argv[i];
    // A value never begins with '-': an option takes the next word only when it does not.
    if (a.empty() || a.front() != '-') continue;
    bool known = false, rest_is_theirs = false;
    for (const flag_spec* f : flags) {
      // A prefix match accepts a value joined to its flag: -dname begins with -d. A word shorter
      // than the flag does not match, as -s against -ser.
      if (a.compare(0, std::strlen(f->option), f->option) != 0) continue;
      known = true;
      // Pairs and printer addresses take every argument after them.
      if (f->type == FLAG_OPT_PAIRS || f->type == FLAG_REQ_PAIRS || f->type == FLAG_PRINTER_12 ||
          f->type == FLAG_PRINTER_13)
        rest_is_theirs = true;
    }
    if (!known) unknown.emplace_back(a);
    // Words after such an option may begin with '-' and still belong to it, so they are not
    // tested.
    if (rest_is_theirs) break;
  }
  if (unknown.empty()) return 0;
  nls_report(423, MSG_TYPE_ERROR, "UF", "");
  for (const std::string& a : unknown) nls_report(332, MSG_TYPE_ERROR, "NF", "", a);
  return -1;
}

// Clears earlier options first, so nothing carries over from a previous call. On failure, options
// already recorded are not removed here.
int apply_option_table(int* argc, char** argv, const option_table& table) {
  free_options();
  if (walk(argc, argv, table) < 0) return -1;
  // argv[0] remains, so a count of 1 means the table consumed everything. This catches stray plain
  // words too, which check_unknown_flags passes over.
  if (*argc > 1) {
    nls_report(423, MSG_TYPE_ERROR, "UF", "");
    for (int i = 1; i < *argc; ++i) nls_report(332, MSG_TYPE_ERROR, "NF", "", argv[i]);
    return -1;
  }
  // Comes after the leftover check, so a command line with an unused argument never reaches
  // create_dev_que_node(). Any nonzero result from it becomes -1.
  if (get_mode() > 3) {
    int r = create_dev_que_node();
    if (r != 0) return -1;
  }
  return 0;
}

}  // namespace kv
