// Small widgets and helpers every window of the X front end uses: icon windows, cursors, label
// and button makers, colour inversion, sensitivity and the shared error dialog.
#pragma once
#include "xui/xapp.h"

#include <Xm/Xm.h>

#include <string>

namespace kv {

// The shell's icon window: a 50x48 transient shell "iconwindow" with a picture button that
// raises the shell on a double click. Pass the button returned last time as old_button.
Widget setIconWindow(Widget shell, Widget old_button, Pixmap picture, int width, int height);
void setShellIcon(Widget shell, Pixmap picture);

void defineCursor(Widget w, unsigned shape);
void undefineCursor(Widget w);

// A managed label with an empty name: the preloaded picture of that index when there is one,
// else the text (" " for an empty text) with the alignment.
Widget createLabel(Widget parent, const std::string& text, int picture, unsigned char alignment, ArgList args,
                   Cardinal count);
void setLabelText(Widget label, XmString text);
Widget createPushButton(Widget parent, const char* name, const char* label, ArgList args, Cardinal count,
                        XtCallbackProc activate, XtPointer client_data);
// code '.' points right, '/' left; the code is the activate callback's client data.
Widget createArrowButton(Widget parent, const char* name, ArgList args, Cardinal count, XtCallbackProc activate,
                         int code);
// 1: shadows swapped (pressed in), 0: as they were; other values only read the colours.
void invertColors(Widget w, int on);
void setSensitive(Widget w);
void setInsensitive(Widget w);

// The nearest shell at or above w; null when there is none.
Widget findShell(Widget w);

// One shared application-modal error dialog "errorDialog"; OK destroys it.
void showErrorDialog(Widget parent, const std::string& text);
Widget error_dialog_widget();

// Hooks the front end keeps for later use; they do nothing.
void xHook1();
void xHook2();
void xHook3();
void xHook4();
void xHook5();
void errorDialogCreated();

}  // namespace kv
