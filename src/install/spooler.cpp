// The LP spooler's six commands as the installer runs them, exit status checked.
#include "install/spooler.h"

#include <cstdio>

#include "common/paths.h"
#include "common/runner.h"
#include "fields/tagfile.h"
#include "fields/validators.h"

namespace kv {

namespace {

// Holds the one display that set_command_output_display stores and show_command_output calls. As a
// function-local static it is built on first use, so binding it during static start-up works. An
// empty function means standard error.
command_output_display& output_display() {
  static command_output_display display;
  return display;
}

lp_result run_lp(std::string_view format, std::initializer_list<std::string_view> args) {
  lp_result r;
  int status = -1;
  // The status counts only when run_command_status returns 0; otherwise it stays at -1, so ok() is
  // false on both of its tests.
  r.started = run_command_status(format, args, r.output, status) == 0;
  r.status = r.started ? status : -1;
  // Callers such as lp_queue_known read output without a null test, so a run that left none still
  // gets a list.
  if (!r.output) darray_new(r.output);
  return r;
}

// Queue names reach the spooler's command lines; one that could not be a queue's never does.
lp_result refused() {
  lp_result r;
  darray_new(r.output);
  return r;
}

}  // namespace

const lp_table& lp_commands() {
  // The order must follow the lp_command enumerators, because lp_program indexes this table with
  // them.
  static const lp_table table = {"/usr/lib/lpadmin", "/usr/lib/accept", "/usr/lib/reject",
                                 "/usr/bin/enable",  "/usr/bin/disable", "/usr/bin/lpstat"};
  return table;
}

std::string lp_program(lp_command command) { return outside_path(lp_commands()[command]); }

lp_result lp_install(std::string_view queue) {
  if (!is_safe_name(queue)) return refused();
  // The string from lp_program is a temporary that the list only views. It lives to the end of
  // this full expression, so the list must not be stored for later use.
  return run_lp("%s -p %s -v %s -I PS,simple,ascii,postscript -m %s -o nobanner",
                {lp_program(LP_LPADMIN), queue, LP_DEVICE, LP_MODEL});
}

lp_result lp_accept(std::string_view queue) {
  if (!is_safe_name(queue)) return refused();
  return run_lp("%s %s", {lp_program(LP_ACCEPT), queue});
}

lp_result lp_enable(std::string_view queue) {
  if (!is_safe_name(queue)) return refused();
  return run_lp("%s %s", {lp_program(LP_ENABLE), queue});
}

lp_result lp_reject(std::string_view queue) {
  if (!is_safe_name(queue)) return refused();
  // The queue fills two places, the reason and the destination: lp1 gives -r"printer lp1 is being
  // removed." lp1.
  return run_lp("%s -r\"printer %s is being removed.\" %s", {lp_program(LP_REJECT), queue, queue});
}

lp_result lp_disable(std::string_view queue) {
  if (!is_safe_name(queue)) return refused();
  return run_lp("%s -r\"printer %s is being removed.\" %s", {lp_program(LP_DISABLE), queue, queue});
}

lp_result lp_jobs(std::string_view queue) {
  if (!is_safe_name(queue)) return refused();
  return run_lp("%s %s", {lp_program(LP_LPSTAT), queue});
}

lp_result lp_uninstall(std::string_view queue) {
  if (!is_safe_name(queue)) return refused();
  return run_lp("%s -x%s", {lp_program(LP_LPADMIN), queue});
}

lp_result lp_printer_status(std::string_view queue) {
  if (!is_safe_name(queue)) return refused();
  return run_lp("%s -p%s", {lp_program(LP_LPSTAT), queue});
}

lp_result lp_status() { return run_lp("%s -p", {lp_program(LP_LPSTAT)}); }

int lp_queue_known(const std::string& queue) {
  lp_result r = lp_printer_status(queue);
  // A refused name also ends here, since it never started. The empty test must come before front()
  // is read below.
  if (!r.ok() || r.output->items.empty()) return 0;
  return r.output->items.front().find("ERROR") == std::string::npos ? 1 : 0;
}

void bind_queue_validator() { set_queue_known(lp_queue_known); }

void set_command_output_display(command_output_display display) { output_display() = std::move(display); }

void show_command_output(const lp_result& result, lp_command command) {
  string_array lines;
  // Works on a copy, so the line added below does not change the caller's result.
  if (result.output) lines = *result.output;
  // A program that never ran printed nothing; say which one it was.
  if (!result.started && lines.items.empty()) lines.items.push_back(lp_program(command) + ": cannot be run\n");
  if (output_display()) {
    output_display()(lines);
    return;
  }
  for (const std::string& line : lines.items) {
    std::fputs(line.c_str(), stderr);
    // Adds a line end only where the captured line lacks one.
    if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
  }
}

}  // namespace kv
