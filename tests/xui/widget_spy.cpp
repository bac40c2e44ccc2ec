// A test fixture preloaded into a whole X program: when KV_WIDGET_SPY names a file, the program's
// widget tree (names, classes, places on the screen, sensitivity, label and text contents) is
// written there every 100 ms while its main loop runs, so that a test in another process can
// find the buttons and fields it clicks and types into. The program itself is not changed.
#ifndef _CONST_X_STRING
#define _CONST_X_STRING 1
#endif
#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/CompositeP.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Holds the root shells in creation order: XtAppCreateShell appends to it and tick walks it. The
// local static is built on first use, so the hook depends on no initialisation order.
std::vector<Widget>& shells() {
  static std::vector<Widget> s;
  return s;
}

// Keeps one widget to one line of tab-separated fields. A line break becomes a backslash and n, a
// tab becomes a space, and a backslash is doubled so that literal text cannot be mistaken for an
// escape.
std::string clean(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += ' ';
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

// XmStringUnparse hands over allocated memory, so the text is copied out before XtFree; a null
// string gives an empty one.
std::string xm_text(XmString s) {
  if (!s) return "";
  char* t = static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string out = t ? t : "";
  XtFree(t);
  return out;
}

// The checks run in this order because only a realized widget has a window to ask about.
// IsViewable also requires every ancestor to be mapped.
bool viewable(Widget w) {
  if (!XtIsWidget(w) || !XtIsRealized(w)) return false;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(XtDisplay(w), XtWindow(w), &a)) return false;
  return a.map_state == IsViewable;
}

// Walks depth first, a parent's line before its descendants'. A child "form" of shell "main" gets
// the path "/main/form"; siblings of the same name share a path.
void dump(Widget w, const std::string& parent, std::string& out) {
  if (!w || w->core.being_destroyed) return;
  const std::string path = parent + "/" + XtName(w);
  int x = 0, y = 0, width = 0, height = 0;
  if (XtIsRectObj(w)) {
    // This also works for gadgets, whose records begin with the same geometry fields as a widget's
    // core part.
    width = w->core.width;
    height = w->core.height;
  }
  bool shown = false;
  if (XtIsWidget(w)) {
    shown = viewable(w);
    if (XtIsRealized(w)) {
      Window child;
      XTranslateCoordinates(XtDisplay(w), XtWindow(w), DefaultRootWindow(XtDisplay(w)), 0, 0, &x, &y, &child);
    }
  } else if (Widget p = XtParent(w); p && XtIsRealized(p)) {
    // A gadget draws in its parent's window.
    Window child;
    XTranslateCoordinates(XtDisplay(p), XtWindow(p), DefaultRootWindow(XtDisplay(p)), w->core.x, w->core.y, &x, &y,
                          &child);
    // A gadget has no map state of its own, so being managed in a viewable parent counts as shown.
    shown = viewable(p) && XtIsManaged(w);
  }
  std::string label, text;
  if (XtIsSubclass(w, xmLabelWidgetClass) || XtIsSubclass(w, xmLabelGadgetClass)) {
    XmString s = nullptr;
    // Motif returns a copy of the compound string here, which is why it is freed below.
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    label = xm_text(s);
    XmStringFree(s);
  }
  if (XtIsSubclass(w, xmTextWidgetClass)) {
    char* t = XmTextGetString(w);
    text = t ? t : "";
    XtFree(t);
  }
  char line[160];
  std::snprintf(line, sizeof line, "\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t", XtClass(w)->core_class.class_name, x, y, width,
                height, shown ? 1 : 0, XtIsSensitive(w) ? 1 : 0);
  out += clean(path) + line + clean(label) + "\t" + clean(text) + "\n";
  if (XtIsComposite(w)) {
    CompositeWidget c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i) dump(c->composite.children[i], path, out);
  }
  // Popup shells are not among the composite children, so dialogs are reached only through this
  // list, which gadgets lack.
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i) dump(w->core.popup_list[i], path, out);
}

void tick(XtPointer client, XtIntervalId*) {
  const char* file = std::getenv("KV_WIDGET_SPY");
  XtAppContext app = static_cast<XtAppContext>(client);
  std::string out;
  for (Widget s : shells()) dump(s, "", out);
  // Written aside and renamed over the target, so a reader finds a whole snapshot and not a
  // half-written one.
  const std::string tmp = std::string(file) + ".tmp";
  if (FILE* f = std::fopen(tmp.c_str(), "w")) {
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), file);
  }
  // An Xt timeout fires once, so each tick must arm the next.
  XtAppAddTimeOut(app, 100, tick, app);
}

}  // namespace

extern "C" {

// The preloaded definition is found before the toolkit's own; RTLD_NEXT then looks up the real
// function to do the work.
Widget XtAppCreateShell(const char* name, const char* app_class, WidgetClass cls, Display* dpy, ArgList args,
                        Cardinal count) {
  using real_fn = Widget (*)(const char*, const char*, WidgetClass, Display*, ArgList, Cardinal);
  static real_fn real = reinterpret_cast<real_fn>(dlsym(RTLD_NEXT, "XtAppCreateShell"));
  Widget w = real(name, app_class, cls, dpy, args, count);
  if (w) shells().push_back(w);
  return w;
}

void XtAppMainLoop(XtAppContext app) {
  // Armed before the real loop is entered, since that call keeps control while the program runs.
  if (std::getenv("KV_WIDGET_SPY")) XtAppAddTimeOut(app, 100, tick, app);
  using real_fn = void (*)(XtAppContext);
  static real_fn real = reinterpret_cast<real_fn>(dlsym(RTLD_NEXT, "XtAppMainLoop"));
  real(app);
}
}
