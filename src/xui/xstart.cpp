// The X start: the pure command lines, the toolkit start and the toolkit state.
#include <Xm/Xm.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "admin/display.h"
#include "admin/personality.h"
#include "admin/startup.h"
#include "common/host.h"
#include "common/paths.h"
#include "nls/nls.h"
#include "xui/pixmap_cache.h"
#include "xui/xapp.h"
#include "xui/xerrors.h"
#include "xui/xresources.h"

namespace kv {

namespace {

x_app_state& app_state() {
  static x_app_state s;
  return s;
}

std::vector<std::function<void()>>& start_resets() {
  static std::vector<std::function<void()>> r;
  return r;
}

// The set-user-ID tools would take root in the rights test and keep it while the toolkit reads
// resource files, the authority file and pictures named by the user's environment. Decide the
// rights now and hold root in the saved user id only; the spool work raises it when it needs it.
void hold_gained_rights_aside() {
  if (!running_secure() || ::getuid() == 0) return;
  int kind = getDisplayKind();
  setDisplayKind(DISPLAY_CMDLINE);  // the rights test's messages go to standard error
  is_administrator();
  setDisplayKind(kind);
  if (::geteuid() != ::getuid() && ::seteuid(::getuid()) != 0) {
    std::fputs("cannot give up privileges\n", stderr);
    std::_Exit(255);
  }
}

}  // namespace

const x_app_state& x_app() { return app_state(); }
XtAppContext getAppContext() { return app_state().app; }
Widget getTopLevel() { return app_state().toplevel; }
Display* getXDisplay() { return app_state().display; }
bool x_toolkit_started() { return app_state().toplevel != nullptr; }

void add_x_start_reset(std::function<void()> reset) { start_resets().push_back(std::move(reset)); }

x_start_choice classify_x_start(int program, int argc, char** argv) {
  auto has = [&](const char* flag) { return find_option(&argc, argv, flag) >= 0; };
  auto any = [&](std::initializer_list<const char*> flags) {
    for (const char* f : flags)
      if (has(f)) return true;
    return false;
  };
  const bool d_alone = has("-d") && !has("-display");
  bool pure = false;
  switch (program) {
    case PROG_CHVTRPRT:
      pure = !has("-D") && any({"-c", "-l", "-R", "-t", "-u", "-L", "-N", "-A", "-B"});
      break;
    case PROG_LSVTRDEV: pure = has("-c") && has("-d"); break;
    case PROG_RMVTRDEV: pure = has("-d"); break;
    case PROG_LSVTRPRT: pure = has("-q") || d_alone || any({"-l", "-s", "-f", "-L", "-v"}) || !has("-D"); break;
    case PROG_LSVTRQUE: pure = has("-c") && has("-q"); break;
    case PROG_MKVTRDEV:
      if (has("-c")) return x_start_choice::command_line;
      if (d_alone) return x_start_choice::missing_c_flag;
      pure = any({"-o", "-net", "-par", "-p", "-a", "-ser"});
      break;
    case PROG_MKVTRQUE:
      if (has("-c")) return x_start_choice::command_line;
      if (has("-q")) return x_start_choice::missing_c_flag;
      pure = d_alone || any({"-p", "-s", "-b"});
      break;
    case PROG_RMVTRQUE: pure = has("-q"); break;
    default: break;
  }
  return pure ? x_start_choice::command_line : x_start_choice::toolkit;
}

void chooseXDisplay(int* argc, char** argv) { choose_ui(argc, argv); }

int startX(int* argc, char** argv) {
  fill_program_names();
  static std::string base;
  base = base_name(argv[0] ? argv[0] : "");
  argv[0] = base.data();
  select_program(argv);
  switch (classify_x_start(program_index(), *argc, argv)) {
    case x_start_choice::command_line: return 1;
    case x_start_choice::missing_c_flag:
      std::fputs("ERROR:  Flag -c not present. \n", stderr);
      setDisplayKind(DISPLAY_CMDLINE);
      cleanup_and_exit(1);
    case x_start_choice::toolkit: break;
  }
  chooseXDisplay(argc, argv);
  if (getDisplayKind() != DISPLAY_X) return 1;
  for (auto& reset : start_resets()) reset();
  hold_gained_rights_aside();
  start_x_toolkit(argc, argv);
  return 0;
}

void start_x_toolkit(int* argc, char** argv) {
  x_app_state& s = app_state();
  s.tools = program_index() != PROG_KESTROVANE;
  // The toolkit works on a private copy of the arguments: it takes out what it knows, and it
  // would take "-d" for "-display".
  std::vector<std::string> copy(argv, argv + *argc);
  const int d = find_option(argc, argv, "-d");
  if (d >= 0 && find_option(argc, argv, "-display") < 0) copy[static_cast<size_t>(d)] = "-dev";
  std::vector<char*> args;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  int n = *argc;

  XtToolkitInitialize();
  XtAppContext app = XtCreateApplicationContext();
  Display* dpy = XtOpenDisplay(app, nullptr, nullptr, "Kestrovane", nullptr, 0, &n, args.data());
  if (!dpy) {
    // The display Xt tried: -display, else the chosen name, else DISPLAY.
    std::string name = getDisplayName();
    for (int i = 1; i + 1 < *argc; ++i)
      if (argv[i] && std::string_view(argv[i]) == "-display" && argv[i + 1]) name = argv[i + 1];
    if (name.empty()) name = XDisplayName(nullptr);
    std::string what = "X display \"" + name + "\"";
    XtDestroyApplicationContext(app);
    setDisplayKind(DISPLAY_CMDLINE);
    nls_fprintf(stderr, 231, program_name(), what);
    cleanup_and_exit(-1);
  }
  const char* title = s.tools ? "Vtrprt" : "Kestrovane";
  Arg shell_args[2];
  XtSetArg(shell_args[0], XmNtitle, title);
  XtSetArg(shell_args[1], XmNiconName, title);
  s.app = app;
  s.display = dpy;
  s.toplevel = XtAppCreateShell(nullptr, "Kestrovane", applicationShellWidgetClass, dpy, shell_args, 2);
  // From here on an X or Xt error never takes the toolkit's own exit past the exit routine.
  installXErrorHandlers();
  loadXResources(s.toplevel, "Kestrovane");
}

void bind_x_parts() {
  parts().start_x = startX;
  parts().show_splash = showSplash;
  parts().close_splash = closeSplash;
}

void drainXEvents() {
  XtAppContext app = getAppContext();
  if (!app) return;
  while (XtAppPending(app) & XtIMXEvent) XtAppProcessEvent(app, XtIMXEvent);
}

namespace detail {
void set_x_app_for_tests(XtAppContext app, Widget toplevel, Display* display, bool tools) {
  app_state() = {app, toplevel, display, tools};
}
std::vector<std::function<void()>>& session_resets() {
  static std::vector<std::function<void()>> r;
  return r;
}
void add_x_session_reset(std::function<void()> forget) { session_resets().push_back(std::move(forget)); }
void reset_x_app_for_tests() {
  for (auto& forget : session_resets()) forget();
  reset_pixmap_cache_for_tests();
  if (app_state().app) XtDestroyApplicationContext(app_state().app);
  app_state() = {};
}
}  // namespace detail

}  // namespace kv
