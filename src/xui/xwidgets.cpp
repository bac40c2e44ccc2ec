// Small widgets and helpers of the X front end.
#include "xui/xwidgets.h"

#include <X11/Shell.h>
#include <X11/cursorfont.h>
#include <Xm/ArrowB.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include "nls/nls.h"
#include "xui/pixmap_cache.h"

namespace kv {

namespace {
Cursor g_watch = None;
Widget g_error_dialog = nullptr;
bool g_shadows_read = false;
Pixel g_top_shadow = 0;
Pixel g_bottom_shadow = 0;
const bool registered = (detail::add_x_session_reset([] {
                           g_watch = None;
                           g_error_dialog = nullptr;
                           g_shadows_read = false;
                         }),
                         true);

void icon_activated(Widget, XtPointer client, XtPointer call) {
  auto* cb = static_cast<XmPushButtonCallbackStruct*>(call);
  Widget shell = static_cast<Widget>(client);
  if (cb && cb->click_count > 1 && shell && XtIsRealized(shell)) XMapRaised(XtDisplay(shell), XtWindow(shell));
}
}  // namespace

Widget setIconWindow(Widget shell, Widget old_button, Pixmap picture, int width, int height) {
  Widget holder;
  if (old_button) {
    holder = XtParent(old_button);
    XtDestroyWidget(old_button);
  } else {
    holder = XtVaCreatePopupShell("iconwindow", transientShellWidgetClass, shell, XmNwidth, 50, XmNheight, 48,
                                  nullptr);
    XtRealizeWidget(holder);
    XtVaSetValues(shell, XtNiconWindow, XtWindow(holder), nullptr);
    XtManageChild(holder);
  }
  (void)width;
  (void)height;
  Widget button = XtVaCreateManagedWidget(
      "ICONWINDOW", xmPushButtonWidgetClass, holder, XmNhighlightThickness, 0, XmNshadowThickness, 0,
      XtNborderWidth, 0, XmNmarginWidth, 0, XmNmarginHeight, 0, XmNlabelType, XmPIXMAP, XmNlabelPixmap, picture,
      XmNarmPixmap, picture, XmNheight, 48, XmNwidth, 50, XmNmultiClick, XmMULTICLICK_KEEP, nullptr);
  XtAddCallback(button, XmNactivateCallback, icon_activated, shell);
  return button;
}

void setShellIcon(Widget shell, Pixmap picture) {
  if (!shell || picture == None) return;
  Display* dpy = XtDisplay(shell);
  Window icon = None;
  XtVaGetValues(shell, XtNiconWindow, &icon, nullptr);
  if (icon == None) {
    Window root;
    int x, y;
    unsigned w, h, border, depth;
    if (!XGetGeometry(dpy, picture, &root, &x, &y, &w, &h, &border, &depth) ||
        (icon = XCreateSimpleWindow(dpy, root, 0, 0, w, h, 0, 0, 0)) == None) {
      XtVaSetValues(shell, XtNiconPixmap, picture, nullptr);
      return;
    }
    XtVaSetValues(shell, XtNiconWindow, icon, nullptr);
  }
  XSetWindowBackgroundPixmap(dpy, icon, picture);
  XClearWindow(dpy, icon);
}

void defineCursor(Widget w, unsigned shape) {
  if (!w || !XtIsRealized(w)) return;
  XDefineCursor(XtDisplay(w), XtWindow(w), XCreateFontCursor(XtDisplay(w), shape));
}

void undefineCursor(Widget w) {
  if (!w || !XtIsRealized(w)) return;
  XUndefineCursor(XtDisplay(w), XtWindow(w));
}

void setBusyCursor(int on, void* widget) {
  Widget w = static_cast<Widget>(widget);
  if (!w || !XtIsManaged(w) || !XtIsRealized(w)) return;
  Display* dpy = XtDisplay(w);
  if (g_watch == None) g_watch = XCreateFontCursor(dpy, XC_watch);
  XSetWindowAttributes attr{};
  attr.cursor = on ? g_watch : None;
  XChangeWindowAttributes(dpy, XtWindow(w), CWCursor, &attr);
  XFlush(dpy);
}

Widget createLabel(Widget parent, const std::string& text, int picture, unsigned char alignment, ArgList args,
                   Cardinal count) {
  Widget label = XtCreateManagedWidget("", xmLabelWidgetClass, parent, args, count);
  if (picture != 0 && presetPixmap(picture) != None) {
    XtVaSetValues(label, XmNlabelType, XmPIXMAP, XmNlabelPixmap, presetPixmap(picture), nullptr);
  } else {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text.empty() ? " " : text.c_str()));
    XtVaSetValues(label, XmNlabelString, s, XmNalignment, alignment, nullptr);
    XmStringFree(s);
  }
  return label;
}

void setLabelText(Widget label, XmString text) {
  // The label keeps its own copy of the string it is given.
  if (label) XtVaSetValues(label, XmNlabelString, text, nullptr);
}

Widget createPushButton(Widget parent, const char* name, const char* label, ArgList args, Cardinal count,
                        XtCallbackProc activate, XtPointer client_data) {
  Widget b = XtCreateManagedWidget(name, xmPushButtonWidgetClass, parent, args, count);
  if (label) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(label));
    XtVaSetValues(b, XmNlabelString, s, nullptr);
    XmStringFree(s);
  }
  if (activate) XtAddCallback(b, XmNactivateCallback, activate, client_data);
  return b;
}

Widget createArrowButton(Widget parent, const char* name, ArgList args, Cardinal count, XtCallbackProc activate,
                         int code) {
  Widget b = XtCreateManagedWidget(name, xmArrowButtonWidgetClass, parent, args, count);
  if (code == '.') XtVaSetValues(b, XmNarrowDirection, XmARROW_RIGHT, nullptr);
  if (code == '/') XtVaSetValues(b, XmNarrowDirection, XmARROW_LEFT, nullptr);
  XtAddCallback(b, XmNactivateCallback, activate, reinterpret_cast<XtPointer>(static_cast<intptr_t>(code)));
  return b;
}

void invertColors(Widget w, int on) {
  if (!w) return;
  if (!g_shadows_read) {
    XtVaGetValues(w, XmNtopShadowColor, &g_top_shadow, XmNbottomShadowColor, &g_bottom_shadow, nullptr);
    g_shadows_read = true;
  }
  if (on == 1)
    XtVaSetValues(w, XmNtopShadowColor, g_bottom_shadow, XmNbottomShadowColor, g_top_shadow, nullptr);
  else if (on == 0)
    XtVaSetValues(w, XmNtopShadowColor, g_top_shadow, XmNbottomShadowColor, g_bottom_shadow, nullptr);
}

void setSensitive(Widget w) {
  if (w) XtSetSensitive(w, True);
}
void setInsensitive(Widget w) {
  if (w) XtSetSensitive(w, False);
}

void showErrorDialog(Widget parent, const std::string& text) {
  if (!g_error_dialog) {
    if (!parent) return;
    XmString title = XmStringCreateLocalized(const_cast<char*>(nls_message(436).c_str()));
    Arg args[2];
    XtSetArg(args[0], XmNdialogTitle, title);
    XtSetArg(args[1], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL);
    g_error_dialog = XmCreateErrorDialog(parent, const_cast<char*>("errorDialog"), args, 2);
    XmStringFree(title);
    errorDialogCreated();
    XtUnmanageChild(XmMessageBoxGetChild(g_error_dialog, XmDIALOG_CANCEL_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(g_error_dialog, XmDIALOG_HELP_BUTTON));
    XtAddCallback(g_error_dialog, XmNokCallback, [](Widget w, XtPointer, XtPointer) { XtDestroyWidget(XtParent(w)); },
                  nullptr);
    XtAddCallback(g_error_dialog, XmNdestroyCallback, [](Widget, XtPointer, XtPointer) { g_error_dialog = nullptr; },
                  nullptr);
  }
  XmString s = XmStringCreateLtoR(const_cast<char*>(text.c_str()), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  XtVaSetValues(g_error_dialog, XmNmessageString, s, nullptr);
  XmStringFree(s);
  if (!XtIsManaged(g_error_dialog)) XtManageChild(g_error_dialog);
}

Widget error_dialog_widget() { return g_error_dialog; }

void xHook1() {}
void xHook2() {}
void xHook3() {}
void xHook4() {}
void xHook5() {}
void errorDialogCreated() {}

Widget findShell(Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  return w;
}

}  // namespace kv
