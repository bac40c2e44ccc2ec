// IconLabel: an Xt widget that shows a picture with an optional one-line text above or below it,
// and can shape its window to the picture's mask plus the text, so pictures overlap cleanly.
#pragma once
#ifndef _CONST_X_STRING
#define _CONST_X_STRING 1
#endif
#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>

// Resource names and classes not already in the Intrinsics' string table.
#ifndef XtNshape
#define XtNshape "shape"
#endif
#ifndef XtCShape
#define XtCShape "Shape"
#endif
#ifndef XtNmask
#define XtNmask "mask"
#endif
#ifndef XtCMask
#define XtCMask "Mask"
#endif
#ifndef XtNisBitmap
#define XtNisBitmap "isBitmap"
#endif
#ifndef XtCIsBitmap
#define XtCIsBitmap "IsBitmap"
#endif
#ifndef XtNlabelTop
#define XtNlabelTop "labelTop"
#endif
#ifndef XtCLabelTop
#define XtCLabelTop "LabelTop"
#endif
#ifndef XtNlabelGap
#define XtNlabelGap "labelGap"
#endif
#ifndef XtNinfoPtr
#define XtNinfoPtr "infoPtr"
#endif
#ifndef XtCInfoPtr
#define XtCInfoPtr "InfoPtr"
#endif
#ifndef XtNinternalHeight
#define XtNinternalHeight "internalHeight"
#endif

namespace kv {

// The class pointer for XtCreateWidget and friends. Its superclass is the Athena Simple class:
// programs that also use Motif must link libXm before libXaw7 (both define the vendor shell).
extern WidgetClass iconLabelWidgetClass;

// Set and read the widget's infoPtr resource.
void setIconLabelInfo(Widget w, XtPointer info);
XtPointer getIconLabelInfo(Widget w);

namespace detail {
// Where the picture and the text lie in the widget, as the last layout put them.
struct icon_label_layout {
  int picture_x = 0, picture_y = 0, picture_width = 0, picture_height = 0;
  int text_x = 0, text_y = 0, text_width = 0, text_height = 0;
  bool shaped = false;  // the window currently carries a bounding shape of ours
};
icon_label_layout iconLabelLayout(Widget w);
// The widget's preferred size (what query_geometry proposes).
void iconLabelPreferredSize(Widget w, Dimension* width, Dimension* height);
// Tests: replaces the "does this server have the Shape extension" query (null restores it).
void set_shape_query_for_tests(Bool (*query)(Display*));
}  // namespace detail

}  // namespace kv
