// Virtual devices and queues: their spool directories and tag files, the lists the screens
// offer, and the LP print queue behind every virtual queue.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/lists.h"
#include "nodes/node.h"

namespace kv {

// Kinds of a path by lstat: 0 regular file, 1 directory, 2 character device, 3 block device,
// 4 symbolic link, 6 FIFO; -1 missing or any other kind.
int path_kind(const std::string& path);

// 1 when the device's path exists in any kind, else 0 (also for a name that is not safe).
int device_exists(std::string_view name);

// Valid virtual devices; valid virtual queues that the spooler knows; printer definition files
// (names holding ".b"). Sorted ascending; none when there is none.
string_array_ptr list_devices();
string_array_ptr list_queues();
string_array_ptr list_pdd_files();

// Makes one spool directory: created mode 0771, then owned by the user "lp" and mode 0755.
// 0, or -1 with a message (243, 544, 543); a directory it made is removed again on failure.
int make_spool_dir(const std::string& path);

// Create a device or queue from the answers on the node stack (its device_name or queue_name
// field names it). 0, or -1 with a message; nothing is left behind on failure.
int create_virt_device(const node* stack);
int create_virt_queue(const node* stack);

// Write the tag file again from the changed screens of the extra stack. 0 or -1.
int rewrite_device_file(const node* extra);
int rewrite_queue_file(const node* extra);

// Load the tag file into the option list. 0, or -1 (message 243 for an unreadable file).
int show_virt_device(std::string_view name);
int show_virt_queue(std::string_view name);

// 0 on success, -1 on failure (with its messages).
int remove_virt_device(std::string_view name);
int remove_virt_queue(std::string_view name);

// The LP side of a queue. 0 or -1; a failed command's output is shown.
int install_print_queue(std::string_view queue, const node* stack);
int remove_print_queue(std::string_view queue);

// A directory walk: every entry, "." and ".." included, in ascending order. One walk is open at
// a time; opening another closes the first.
int ls_opendir(const std::string& path);
std::optional<std::string> ls_readdir();
void ls_closedir();

}  // namespace kv
