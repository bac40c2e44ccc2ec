// The splash screen shown while the program connects to the management server, and the About box.
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/Xm.h>

#include "admin/startup.h"
#include "definitions/def_file.h"
#include "nls/nls.h"
#include "xui/pixmap_cache.h"
#include "xui/xapp.h"

namespace kv {

namespace {
Widget g_splash = nullptr;
Widget g_about = nullptr;
const bool registered = (detail::add_x_session_reset([] { g_splash = g_about = nullptr; }), true);
}  // namespace

void showSplash() {
  Widget top = getTopLevel();
  if (!top || g_splash) return;
  int height = 0, width = 0;
  Pixmap picture = getPixmap(top, pixmap_dir(), "splash_screen", &height, &width);
  Screen* screen = XtScreen(top);
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNx, WidthOfScreen(screen) / 3), ++n;
  XtSetArg(args[n], XmNy, HeightOfScreen(screen) / 3), ++n;
  if (picture != None) {
    XtSetArg(args[n], XmNwidth, width), ++n;
    XtSetArg(args[n], XmNheight, height), ++n;
  }
  g_splash = XtCreatePopupShell("Kestrovane", topLevelShellWidgetClass, top, args, n);
  if (picture != None) {
    XtVaCreateManagedWidget("pix_KV", xmLabelWidgetClass, g_splash, XmNlabelType, XmPIXMAP, XmNlabelPixmap,
                            picture, XmNmarginWidth, 0, XmNmarginHeight, 0, XmNshadowThickness, 0, nullptr);
  } else {
    // Without its picture the splash still says what is starting (the label sizes the shell).
    XmString text = XmStringCreateLocalized(const_cast<char*>("Kestrovane"));
    XtVaCreateManagedWidget("pix_KV", xmLabelWidgetClass, g_splash, XmNlabelString, text, XmNmarginWidth, 40,
                            XmNmarginHeight, 30, nullptr);
    XmStringFree(text);
  }
  XtPopup(g_splash, XtGrabNone);
  for (int i = 0; i < 400; ++i) {
    drainXEvents();
    XmUpdateDisplay(g_splash);
  }
}

void closeSplash() {
  if (!g_splash) return;
  XtDestroyWidget(g_splash);
  g_splash = nullptr;
  // Let the destroy reach the server before the program blocks on the network again.
  drainXEvents();
  if (Display* d = getXDisplay()) XFlush(d);
}

void aboutDialog(Widget parent, int show) {
  if (!g_about) {
    if (!parent) return;
    XmString text = XmStringCreateLtoR(const_cast<char*>(get_about_text().c_str()),
                                       const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    XmString ok = XmStringCreateLocalized(const_cast<char*>(nls_message(357).c_str()));
    XmString title = XmStringCreateLocalized(const_cast<char*>(" "));
    Arg args[3];
    XtSetArg(args[0], XmNmessageString, text);
    XtSetArg(args[1], XmNokLabelString, ok);
    XtSetArg(args[2], XmNdialogTitle, title);
    g_about = XmCreateInformationDialog(parent, const_cast<char*>("aboutDialog"), args, 3);
    XmStringFree(text);
    XmStringFree(ok);
    XmStringFree(title);
    XtUnmanageChild(XmMessageBoxGetChild(g_about, XmDIALOG_CANCEL_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(g_about, XmDIALOG_HELP_BUTTON));
    // The box is kept: when its shell goes with its parent, forget it.
    XtAddCallback(g_about, XmNdestroyCallback, [](Widget, XtPointer, XtPointer) { g_about = nullptr; }, nullptr);
  }
  if (show) {
    XtVaSetValues(g_about, XmNdialogStyle, XmDIALOG_MODELESS, nullptr);
    XtManageChild(g_about);
  }
}

Widget about_dialog_widget() { return g_about; }

}  // namespace kv
