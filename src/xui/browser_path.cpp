// The browser-path dialog.
#include "xui/browser_path.h"

#include <Xm/MwmUtil.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "nls/nls.h"

namespace kv {

namespace {

// Runs a modal dialog that asks for a path, checks it and stores it in a file under the user's
// home directory. askBrowserPath builds the window and then processes X events itself until the
// done flag is set, so its caller waits for the answer. The OK callback hands the typed text to
// browser_dialog_ok, which checks it, saves it and tells whether the dialog may end. The
// callbacks, the loop and the error box share one static state, and an X session reset clears its
// widget pointers.
struct browser_state {
  bool asked = false;
  std::string test_home;
  Widget shell = nullptr;
  Widget text = nullptr;
  bool done = false;
};
// Built on first use, so the reset hook and the callbacks can reach it whatever the order in which
// static objects are initialised.
browser_state& bs() {
  static browser_state s;
  return s;
}
// The comma expression registers the hook during static initialisation and leaves true in the
// constant. The hook forgets the widgets without destroying them; asked and test_home survive the
// reset.
const bool registered = (detail::add_x_session_reset([] {
                           bs().shell = bs().text = nullptr;
                           bs().done = false;
                         }),
                         true);

// HOME is not consulted: the entry of the real user id decides. Without an entry the result is
// empty, and browser_dir then yields "/.kestrovane".
std::string home_dir() {
  if (!bs().test_home.empty()) return bs().test_home;
  const passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

void show_file_error(const std::string& text) {
  // Hangs on the path dialog while it is up, else on the top-level shell; with neither, the
  // message is dropped.
  Widget parent = bs().shell ? bs().shell : getTopLevel();
  if (!parent) return;
  XmString message = XmStringCreateLtoR(const_cast<char*>(text.c_str()), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  XmString title = XmStringCreateLocalized(const_cast<char*>("File Error"));
  Arg args[3];
  XtSetArg(args[0], XmNmessageString, message);
  XtSetArg(args[1], XmNdialogTitle, title);
  XtSetArg(args[2], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL);
  Widget box = XmCreateErrorDialog(parent, const_cast<char*>("fileError"), args, 3);
  // The message box holds its own copies of the strings by now, so these can go.
  XmStringFree(message);
  XmStringFree(title);
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
  // The box sits in a dialog shell made along with it; destroying the parent removes both.
  XtAddCallback(box, XmNokCallback, [](Widget w, XtPointer, XtPointer) { XtDestroyWidget(XtParent(w)); }, nullptr);
  XtManageChild(box);
}

// A refused path or a failed save leaves done false, so the dialog stays up with the typed text
// ready to be corrected.
void ok_pressed(Widget, XtPointer, XtPointer) {
  if (!bs().text) return;
  char* typed = XmTextFieldGetString(bs().text);
  std::string path = typed ? typed : "";
  XtFree(typed);
  if (browser_dialog_ok(path)) bs().done = true;
}

// Serves the Ignore button and the window manager's close request alike; nothing is saved.
void ignore_pressed(Widget, XtPointer, XtPointer) { bs().done = true; }

}  // namespace

browser_path_check check_browser_path(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a symbolic link passes even when its target is gone. Any
  // other lstat failure, such as a parent directory that may not be searched, also counts as
  // missing.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return browser_path_check::missing;
  // Directories, devices and pipes are refused here; execute permission plays no part.
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return browser_path_check::not_regular;
  return browser_path_check::ok;
}

std::string browser_path_error(browser_path_check check, const std::string& path) {
  // A long path is cut so that the whole text fits in 4095 characters. The format adds its own
  // blanks: "/x" gives "Sorry! File:  /x", a blank, then the second line.
  char buf[4096];
  switch (check) {
    case browser_path_check::missing:
      std::snprintf(buf, sizeof buf, "%s %s %s", "Sorry! File: ", path.c_str(), "\ndoes not exist.");
      return buf;
    case browser_path_check::not_regular:
      std::snprintf(buf, sizeof buf, "%s %s %s", "Sorry! The file: ", path.c_str(), "\nis not a regular file.");
      return buf;
    case browser_path_check::ok: break;
  }
  return {};
}

std::string browser_dir() { return home_dir() + "/.kestrovane"; }
std::string browser_file() { return browser_dir() + "/.browser"; }

int save_browser_path(const std::string& path) {
  const std::string dir = browser_dir();
  const std::string file = browser_file();
  // A fresh account has no directory yet: without it the path could never be kept.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    std::perror("Can't open the file");
    std::printf("File: %s\n", file.c_str());
    return -1;
  }
  // Written aside and renamed, so the old path stays whole when the write fails.
  std::string tmp = file + ".XXXXXX";
  // mkstemp fills in the six X's in place, hence the writable data(). The temporary file lies
  // beside its target, so the rename stays within one file system and swaps the file in one step.
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    std::perror("Can't open the file");
    std::printf("File: %s\n", file.c_str());
    return -1;
  }
  std::string content = path + "\n";
  // A short write counts as a failure too.
  bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  // close comes first in the expression so that the descriptor is released even after a failed
  // write.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    // unlink may change errno, so the value is kept for perror.
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    std::perror("Can't open the file");
    std::printf("File: %s\n", file.c_str());
    return -1;
  }
  return 0;
}

bool browser_asked() { return bs().asked; }
void set_browser_asked(bool asked) { bs().asked = asked; }

// Turns the 0 or -1 of save_browser_path into 1 or 0. A failed save is told on stderr and stdout,
// not in a dialog.
int browser_dialog_ok(const std::string& path) {
  browser_path_check c = check_browser_path(path);
  if (c != browser_path_check::ok) {
    show_file_error(browser_path_error(c, path));
    return 0;
  }
  return save_browser_path(path) == 0 ? 1 : 0;
}

Widget browser_dialog_shell() { return bs().shell; }

void askBrowserPath(int flag) {
  // Done before the checks below, so the mark is cleared even when no dialog can be opened.
  if (flag == 1) set_browser_asked(false);
  Widget top = getTopLevel();
  XtAppContext app = getAppContext();
  // A shell already set means that an outer call is still in its event loop; a second call returns
  // at once instead of nesting another.
  if (!top || !app || bs().shell) return;
  Screen* screen = XtScreen(top);
  // A shell of its own: closing it from the window manager must not take the application shell
  // (and with it the program) down. A close counts as Ignore.
  Widget shell = XtVaCreatePopupShell("browserPath", transientShellWidgetClass, top, XmNwidth, 400, XmNheight,
                                      100, XmNx, WidthOfScreen(screen) / 3, XmNy, HeightOfScreen(screen) / 3,
                                      XmNdeleteResponse, XmDO_NOTHING, XmNmwmInputMode,
                                      MWM_INPUT_FULL_APPLICATION_MODAL, XmNtitle, " ", nullptr);
  // With the delete response set to do nothing, this callback is what makes a close request end
  // the loop.
  Atom wm_delete = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(shell, wm_delete, ignore_pressed, nullptr);
  bs().shell = shell;
  bs().done = false;
  // Managed only after its children exist, so the layout is worked out once for all of them.
  Widget form = XtVaCreateWidget("form", xmFormWidgetClass, shell, nullptr);
  XmString prompt = XmStringCreateLocalized(const_cast<char*>(nls_message(2651).c_str()));
  Widget label = XtVaCreateManagedWidget("path", xmLabelWidgetClass, form, XmNlabelString, prompt,
                                         XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                         XmNrightAttachment, XmATTACH_FORM, nullptr);
  XmStringFree(prompt);
  bs().text = XtVaCreateManagedWidget("path", xmTextFieldWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET,
                                      XmNtopWidget, label, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                      XmATTACH_FORM, nullptr);
  XmString ok_text = XmStringCreateLocalized(const_cast<char*>(nls_message(2461).c_str()));
  Widget ok = XtVaCreateManagedWidget("OK", xmPushButtonWidgetClass, form, XmNlabelString, ok_text,
                                      XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, bs().text,
                                      XmNleftAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  XmStringFree(ok_text);
  Widget ignore = XtVaCreateManagedWidget("Ignore", xmPushButtonWidgetClass, form, XmNtopAttachment,
                                          XmATTACH_WIDGET, XmNtopWidget, bs().text, XmNrightAttachment,
                                          XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  XtAddCallback(ok, XmNactivateCallback, ok_pressed, nullptr);
  XtAddCallback(ignore, XmNactivateCallback, ignore_pressed, nullptr);
  XtVaSetValues(form, XmNinitialFocus, bs().text, nullptr);
  XtManageChild(form);
  XtPopup(shell, XtGrabExclusive);
  while (!bs().done) XtAppProcessEvent(app, XtIMAll);
  XtPopdown(shell);
  // Cleared before the destroy, so that show_file_error cannot pick a dying shell as parent and a
  // later call may open a new dialog.
  bs().shell = bs().text = nullptr;
  XtDestroyWidget(shell);
}

namespace detail {
// An empty string brings back the home directory of the password entry.
void set_browser_home_for_tests(const std::string& home) { bs().test_home = home; }
}  // namespace detail

}  // namespace kv
