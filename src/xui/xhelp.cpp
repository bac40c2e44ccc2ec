// The help window.
#include "xui/xhelp.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/PanedW.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

#include "admin/display.h"
#include "common/lists.h"
#include "nls/nls.h"

namespace kv {

namespace {

struct help_window {
  Widget work = nullptr;
  Widget shell = nullptr;
  Widget pane = nullptr;
  Widget text = nullptr;
};
help_window& hw() {
  static help_window h;
  return h;
}

void ok_pressed(Widget, XtPointer, XtPointer) { closeHelp(); }

void build() {
  help_window& h = hw();
  Widget parent = x_work_window();
  if (!parent) return;
  XmString title = XmStringCreateLocalized(const_cast<char*>(" "));
  Arg sa[4];
  XtSetArg(sa[0], XmNdeleteResponse, XmDO_NOTHING);
  XtSetArg(sa[1], XmNmwmFunctions, 6);
  XtSetArg(sa[2], XmNmwmDecorations, 14);
  XtSetArg(sa[3], XmNtitle, " ");
  h.shell = XmCreateDialogShell(parent, const_cast<char*>("Kestrovane_Help"), sa, 4);
  XmStringFree(title);
  XtAddCallback(h.shell, XmNdestroyCallback, [](Widget, XtPointer, XtPointer) { hw().shell = hw().text = hw().pane = nullptr; },
                nullptr);
  h.pane = XtVaCreateWidget("pane", xmPanedWindowWidgetClass, h.shell, XmNsashHeight, 1, XmNsashWidth, 1,
                            XmNsashIndent, 0, nullptr);
  Arg ta[8];
  Cardinal n = 0;
  XtSetArg(ta[n], XmNscrollVertical, True), ++n;
  XtSetArg(ta[n], XmNscrollHorizontal, True), ++n;
  XtSetArg(ta[n], XmNeditMode, XmMULTI_LINE_EDIT), ++n;
  XtSetArg(ta[n], XmNeditable, False), ++n;
  XtSetArg(ta[n], XmNcursorPositionVisible, False), ++n;
  XtSetArg(ta[n], XmNcolumns, 80), ++n;
  XtSetArg(ta[n], XmNrows, 24), ++n;
  XtSetArg(ta[n], XtNwidth, 650), ++n;
  h.text = XmCreateScrolledText(h.pane, const_cast<char*>("scroll"), ta, n);
  XtManageChild(h.text);
  Widget form = XtVaCreateWidget("form", xmFormWidgetClass, h.pane, XmNverticalSpacing, 3, XmNfractionBase, 7,
                                 nullptr);
  XmString ok = XmStringCreateLocalized(const_cast<char*>(nls_message(357).c_str()));
  Widget button = XtVaCreateManagedWidget(
      "OK", xmPushButtonWidgetClass, form, XmNlabelString, ok, XmNleftAttachment, XmATTACH_POSITION,
      XmNleftPosition, 3, XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, 4, XmNtopAttachment,
      XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNshowAsDefault, 1, XmNdefaultButtonShadowThickness, 1,
      XtNborderWidth, 0, XmNmarginHeight, 0, nullptr);
  XmStringFree(ok);
  XtAddCallback(button, XmNactivateCallback, ok_pressed, nullptr);
  Dimension bh = 0;
  XtVaGetValues(button, XmNheight, &bh, nullptr);
  Dimension room = static_cast<Dimension>(bh + bh / 2);
  XtVaSetValues(form, XmNpaneMinimum, room, XmNpaneMaximum, room, nullptr);
  XtManageChild(form);
}

}  // namespace

void set_x_work_window(Widget w) { hw().work = w; }
Widget x_work_window() { return hw().work ? hw().work : getTopLevel(); }
Widget help_shell_widget() { return hw().shell; }
Widget help_text_widget() { return hw().text; }

void show_help_lines(const std::vector<std::string>& lines) {
  help_window& h = hw();
  if (!h.shell) build();
  if (!h.text) return;
  if (XtIsRealized(h.text)) XtUnmapWidget(h.text);
  XmTextSetString(h.text, const_cast<char*>(""));
  if (lines.empty()) {
    XmTextInsert(h.text, 0, const_cast<char*>("No Help is Available"));
  } else {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    XmTextInsert(h.text, 0, const_cast<char*>(all.c_str()));
    XmTextShowPosition(h.text, 0);
  }
  XmTextSetTopCharacter(h.text, 0);
  XtManageChild(h.pane);
  XtPopup(h.shell, XtGrabNone);
  if (XtIsRealized(h.text)) XtMapWidget(h.text);
}

int xShowHelp(node* n) {
  if (!n) return 0;
  const string_array* a = payload_as<string_array>(n);
  show_help_lines(a ? a->items : std::vector<std::string>{});
  return 1;
}

void closeHelp() {
  if (hw().shell) XtPopdown(hw().shell);
}

namespace {
const bool registered = [] {
  x_front_end().show_help = xShowHelp;
  detail::add_x_session_reset([] { hw() = {}; });
  return true;
}();
}  // namespace

}  // namespace kv
