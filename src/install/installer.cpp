// Virtual devices and queues: spool directories, tag files, and their LP queues.
#include "install/installer.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "install/spooler.h"
#include "common/host.h"
#include "common/paths.h"
#include "common/runner.h"
#include "nls/nls.h"
#include "fields/fields.h"
#include "fields/tagfile.h"
#include "fields/validators.h"

namespace kv {

namespace {

// Device and queue files are read by the print path, which the spooler runs as lp: owner root,
// group lp, readable by those two only (the device's community is in it). Where the group cannot
// be given (not run as root) the file stays its owner's alone.
int share_with_print_path(const std::string& path, int written) {
  // Passes on a failure from write_answers, so callers can wrap the write and this step in one
  // call.
  if (written != 0) return written;
  const group* lp = ::getgrnam("lp");
  // The group is changed before the mode, so that group read is not granted while the file still
  // has another group. The uid of -1 leaves the owner alone.
  const bool shared = lp && ::chown(path.c_str(), static_cast<uid_t>(-1), lp->gr_gid) == 0;
  if (::chmod(path.c_str(), shared ? 0640 : 0600) != 0) {
    nls_report(361, MSG_TYPE_ERROR, "Q_D_I", "", path);
    return -1;
  }
  return 0;
}

}  // namespace

namespace {

// Upper size limit in names_itself; a larger file is not taken for a tag file and is left out of
// the lists.
constexpr off_t TAG_FILE_LIMIT = 4999;

std::string devices_dir() { return spool_root() + "/vir_devices"; }
std::string queues_dir() { return spool_root() + "/vir_queues"; }

// A regular file of 1 to 4999 bytes whose `tag` line names `name`.
bool names_itself(const std::string& path, std::string_view tag, std::string_view name) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a good tag file is not accepted as one.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size < 1 || st.st_size > TAG_FILE_LIMIT) return false;
  std::optional<std::string> value = read_tag_value(path, tag);
  return value && *value == name;
}

// The file has to carry its own name as device_name, so a copy or a stray file in the directory
// does not show up as a device.
bool valid_device(const std::string& name) {
  auto path = vir_device_path(name);
  return path && names_itself(*path, "device_name", name);
}

bool valid_queue(const std::string& name) {
  auto dir = vir_queue_dir(name);
  auto path = vir_queue_path(name);
  if (!dir || !path) return false;
  // An entry that is itself a file is tested in place of the hidden file.
  return names_itself(path_kind(*dir) == 0 ? *dir : *path, "queue_name", name);
}

// Gives null both for an unreadable directory and for an empty result, so callers have one case to
// test. One-character names are dropped before keep is asked.
template <class Keep>
string_array_ptr list_names(const std::string& dir, Keep keep) {
  string_array_ptr names;
  if (list_directory(dir, false, names) != 0 || !names) return nullptr;
  string_array_ptr kept;
  if (!darray_new(kept)) return nullptr;
  for (const std::string& name : names->items)
    if (name.size() >= 2 && keep(name)) darray_add(kept.get(), name);
  if (kept->items.empty()) return nullptr;
  darray_sort(kept.get());
  return kept;
}

// The spool root's parents are not ours to own, but a host without them cannot hold the tree.
bool make_parents(const std::string& path) {
  // Starts at 1 to pass over the root slash and makes each part that ends before a later slash.
  // For "/var/spool/x" that is "/var" and "/var/spool"; the last part, "x", is left to
  // make_spool_dir.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

int ensure_spool_dir(const std::string& path) {
  // path_kind uses lstat, so a symbolic link to a directory does not count as one here and goes on
  // to make_spool_dir, whose mkdir fails because the name exists.
  if (path_kind(path) == 1) return 0;
  return make_spool_dir(path);
}

// Gives a pointer, not a copy, and null after message 569 when the tag has no value. Callers test
// it before use.
const std::string* answer(const node* stack, std::string_view tag) {
  const std::string* v = get_node_value(stack, tag);
  if (!v) nls_report(569, MSG_TYPE_ERROR, "Q_D_I", "", tag);
  return v;
}

// Empties a queue directory and removes it. 0, or -1 with its message.
int remove_queue_dir(const std::string& dir) {
  string_array_ptr entries;
  if (list_directory(dir, true, entries) != 0) {
    nls_report(243, MSG_TYPE_ERROR, "R_VQue", "", dir);
    return -1;
  }
  // Handles a flat directory only: unlink fails on a subdirectory, and the loop stops there with
  // the entries before it already gone. The listing must include hidden names, as the queue's tag
  // file begins with a dot and rmdir needs an empty directory.
  for (const std::string& e : entries->items) {
    if (e == "." || e == "..") continue;
    if (::unlink((dir + "/" + e).c_str()) != 0) {
      nls_report(564, MSG_TYPE_ERROR, "R_VDev", "", dir);
      return -1;
    }
  }
  if (::rmdir(dir.c_str()) != 0) {
    nls_report(564, MSG_TYPE_ERROR, "R_VDev", "", dir);
    return -1;
  }
  return 0;
}

// The open walk: a list of names taken when it was opened, and the index of the next one to hand
// out.
struct walk_state {
  string_array_ptr entries;
  size_t next = 0;
};

walk_state& walk() {
  static walk_state state;
  return state;
}

}  // namespace

int path_kind(const std::string& path) {
  struct stat st {};
  // Looks at the entry itself, so a link is reported as 4 whether or not its target exists.
  if (::lstat(path.c_str(), &st) != 0) return -1;
  if (S_ISREG(st.st_mode)) return 0;
  if (S_ISDIR(st.st_mode)) return 1;
  if (S_ISCHR(st.st_mode)) return 2;
  if (S_ISBLK(st.st_mode)) return 3;
  if (S_ISLNK(st.st_mode)) return 4;
  if (S_ISFIFO(st.st_mode)) return 6;
  return -1;
}

int device_exists(std::string_view name) {
  auto path = vir_device_path(name);
  return path && path_kind(*path) != -1 ? 1 : 0;
}

string_array_ptr list_devices() { return list_names(devices_dir(), valid_device); }

string_array_ptr list_queues() {
  // The file test comes first, so the print system is asked only about entries that are real queue
  // files. A name queue_name_free finds free is unknown to the spooler and is left out.
  return list_names(queues_dir(), [](const std::string& q) { return valid_queue(q) && !queue_name_free(q); });
}

string_array_ptr list_pdd_files() {
  return list_names(kv_etc("/pdd/bin"), [](const std::string& f) { return f.find(".b") != std::string::npos; });
}

int make_spool_dir(const std::string& path) {
  // mkdir fails when the path exists, so the rmdir calls below can only hit a directory made by
  // this call.
  if (::mkdir(path.c_str(), 0771) != 0) {
    nls_report(243, MSG_TYPE_ERROR, "C_V", "", path);
    return -1;
  }
  const passwd* lp = ::getpwnam("lp");
  if (!lp) {
    ::rmdir(path.c_str());
    nls_report(544, MSG_TYPE_ERROR, "Cr_V_Dir", "", "lp");
    return -1;
  }
  // The mode is set explicitly because the umask may have cut the one given to mkdir.
  if (::chown(path.c_str(), lp->pw_uid, lp->pw_gid) != 0 || ::chmod(path.c_str(), 0755) != 0) {
    ::rmdir(path.c_str());
    nls_report(543, MSG_TYPE_ERROR, "Cr_V_Dir", "", path);
    return -1;
  }
  return 0;
}

// Builds what is missing from the top down: the parents of the spool root, the root, the device
// directory, then the tag file. This makes the first device on a host possible without earlier
// setup.
int create_virt_device(const node* stack) {
  const std::string* name = answer(stack, "device_name");
  if (!name || !check_safe_name(*name)) return -1;
  const std::string root = spool_root();
  if (path_kind(root) != 1) {
    if (!make_parents(root)) {
      nls_report(243, MSG_TYPE_ERROR, "C_V", "", root);
      return -1;
    }
    if (make_spool_dir(root) != 0) return -1;
  }
  if (ensure_spool_dir(devices_dir()) != 0) return -1;
  // The dereference relies on check_safe_name having passed the name.
  const std::string path = *vir_device_path(*name);
  if (path_kind(path) != -1) {
    nls_report(546, MSG_TYPE_ERROR, "Cr_V_Dev", "", path);
    return -1;
  }
  return share_with_print_path(path, write_answers(path, stack));
}

int create_virt_queue(const node* stack) {
  const std::string* found = answer(stack, "queue_name");
  if (!found || !check_safe_name(*found)) return -1;
  const std::string name = *found;
  const std::string root = spool_root();
  // Unlike create_virt_device, this does not make the spool root; without it there can be no
  // device for the queue to use.
  if (path_kind(root) != 1) {
    nls_report(545, MSG_TYPE_ERROR, "CR_V_Que", "", root);
    return -1;
  }
  if (ensure_spool_dir(queues_dir()) != 0) return -1;
  const std::string dir = *vir_queue_dir(name);
  if (path_kind(dir) != -1) {
    nls_report(546, MSG_TYPE_ERROR, "CR_V_Que", "", dir);
    return -1;
  }
  // Made here, not by make_spool_dir: a queue that loses a race for its name must not take the
  // other one's directory away.
  if (make_spool_dir(dir) != 0) return -1;
  const std::string path = *vir_queue_path(name);
  // The undo steps run in this order because rmdir needs an empty directory.
  if (share_with_print_path(path, write_answers(path, stack)) != 0) {
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
    return -1;
  }
  // The LP queue comes last, when the tag file is in place for the print path to read. If it
  // cannot be installed, the file and the directory are removed again.
  if (install_print_queue(name, stack) != 0) {
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
    return -1;
  }
  return 0;
}

int rewrite_device_file(const node* extra) {
  const std::string* name = answer(extra, "device_name");
  if (!name || !check_safe_name(*name)) return -1;
  const std::string path = *vir_device_path(*name);
  // Group and mode are set again after the write, as in create_virt_device, so a changed file
  // stays readable to the print path.
  return share_with_print_path(path, write_answers(path, extra));
}

int rewrite_queue_file(const node* extra) {
  const std::string* name = answer(extra, "queue_name");
  if (!name || !check_safe_name(*name)) return -1;
  const std::string path = *vir_queue_path(*name);
  return share_with_print_path(path, write_answers(path, extra));
}

int show_virt_device(std::string_view name) {
  if (!check_safe_name(name)) return -1;
  return load_tag_file(*vir_device_path(name));
}

int show_virt_queue(std::string_view name) {
  if (!check_safe_name(name)) return -1;
  return load_tag_file(*vir_queue_path(name));
}

// Searches the queue directories for one whose tag file names this device, and unlinks the device
// file only when the search ends without a match or an error.
int remove_virt_device(std::string_view name) {
  if (!check_safe_name(name)) return -1;
  const std::string device(name);
  const std::string queues = queues_dir();
  bool in_use = false;
  bool failed = false;
  // No queue directory yet means no queue can use the device.
  if (path_kind(queues) != -1) {
    if (ls_opendir(queues) != 0) {
      nls_report(243, MSG_TYPE_ERROR, "R_VDev", "", queues);
      failed = true;
    }
    while (!failed) {
      std::optional<std::string> entry = ls_readdir();
      if (!entry) break;
      if (*entry == "." || *entry == "..") continue;
      const std::string dir = queues + "/" + *entry;
      string_array_ptr inner;
      // The list itself is not used; this tests that the entry can be read. If it cannot, whether
      // that queue uses the device is unknown, so the removal is refused.
      if (list_directory(dir, true, inner) != 0) {
        nls_report(243, MSG_TYPE_ERROR, "R_VDev", "", dir);
        failed = true;
        break;
      }
      std::optional<std::string> used = read_tag_value(dir + "/." + *entry, "device_name");
      // A queue without a device_name line is reported but does not stop the search.
      if (!used) {
        nls_report(569, MSG_TYPE_INFO, "R_V_P", "", "device_name");
        continue;
      }
      if (*used == device) {
        nls_report(501, MSG_TYPE_INFO, "R_V_P", "", device, *entry);
        in_use = true;
        break;
      }
    }
    ls_closedir();
  }
  // Reached after the walk is closed on either outcome, so 505 follows the more specific message
  // given above.
  if (failed || in_use) {
    nls_report(505, MSG_TYPE_ERROR, "R_VDev", "", device);
    return -1;
  }
  const std::string path = *vir_device_path(device);
  if (::unlink(path.c_str()) != 0) {
    nls_report(564, MSG_TYPE_ERROR, "R_VDev", "", path);
    return -1;
  }
  return 0;
}

int remove_virt_queue(std::string_view name) {
  if (!check_safe_name(name)) return -1;
  // The LP side goes first: if jobs are waiting or a command fails, the tag file stays and the
  // queue can be removed later.
  if (remove_print_queue(name) != 0) return -1;
  return remove_queue_dir(*vir_queue_dir(name));
}

int install_print_queue(std::string_view queue, const node* /*stack*/) {
  nls_report(568, MSG_TYPE_INFO, "I_P", "", " ");
  // Only this step decides the result; failures of accept and enable are shown, but 0 is still
  // returned.
  lp_result r = lp_install(queue);
  if (!r.ok()) {
    show_command_output(r, LP_LPADMIN);
    return -1;
  }
  // A queue that is installed but not yet accepting or enabled can be fixed by hand; the
  // administrator sees why.
  if (lp_result a = lp_accept(queue); !a.ok()) show_command_output(a, LP_ACCEPT);
  if (lp_result e = lp_enable(queue); !e.ok()) show_command_output(e, LP_ENABLE);
  return 0;
}

int remove_print_queue(std::string_view queue) {
  // New jobs are turned away before the job list is read, so that none arrives between that check
  // and the uninstall. Failures of reject and disable are shown and do not stop the removal.
  if (lp_result r = lp_reject(queue); !r.ok()) show_command_output(r, LP_REJECT);
  if (lp_result d = lp_disable(queue); !d.ok()) show_command_output(d, LP_DISABLE);
  lp_result jobs = lp_jobs(queue);
  if (!jobs.ok()) {
    show_command_output(jobs, LP_LPSTAT);
    return -1;
  }
  // The queue counts as empty when there is no output or the first line holds "no entries"; any
  // other first line is taken as a waiting job and gives message 553.
  if (!jobs.output->items.empty() && jobs.output->items.front().find("no entries") == std::string::npos) {
    nls_report(553, MSG_TYPE_ERROR, "QNE", "", queue);
    return -1;
  }
  lp_result x = lp_uninstall(queue);
  if (!x.ok()) {
    show_command_output(x, LP_LPADMIN);
    return -1;
  }
  return 0;
}

int ls_opendir(const std::string& path) {
  // Closing first also sets the index back to 0, so a new walk starts at its first entry.
  ls_closedir();
  if (list_directory(path, true, walk().entries) != 0) {
    // Drops whatever the failed listing left, so that ls_readdir gives no entries.
    walk().entries.reset();
    return -1;
  }
  return 0;
}

std::optional<std::string> ls_readdir() {
  walk_state& w = walk();
  // The end of the list and no open walk look the same to the caller. Names come from the list
  // read at opening, so files added or removed since then are not noticed.
  if (!w.entries || w.next >= w.entries->items.size()) return std::nullopt;
  return w.entries->items[w.next++];
}

// May be called with no walk open, as ls_opendir does and as remove_virt_device does after a
// failed open.
void ls_closedir() {
  walk().entries.reset();
  walk().next = 0;
}

}  // namespace kv
