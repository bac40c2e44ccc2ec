// The IconLabel widget class: picture plus optional text, optionally a shaped window.
#include "xui/iconlabel.h"

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/SimpleP.h>
#include <X11/Xmu/Drawing.h>
#include <X11/extensions/shape.h>

#include <cstddef>
#include <cstring>

namespace kv {
namespace {

struct IconLabelClassPart {
  int unused;
};

// The parts stand in superclass order, Core, Simple, then IconLabel, because Xt and the Athena
// code reach their own part through a pointer cast to the superclass's record. Another order would
// make them read the wrong fields.
struct IconLabelClassRec {
  CoreClassPart core_class;
  SimpleClassPart simple_class;
  IconLabelClassPart icon_label_class;
};

// The first group is filled by Xt through the offsets in resources; the private group is worked
// out by this code. measure_text and measure_picture set the sizes, and layout then sets the
// positions from them.
struct IconLabelPart {
  // resources
  Pixel foreground;
  XFontStruct* font;
  Boolean shape;
  Boolean resize;
  Pixmap pixmap;
  Pixmap mask;
  Boolean is_bitmap;
  String label;
  Boolean label_top;
  Dimension internal_width;
  Dimension internal_height;
  Dimension label_gap;
  XtPointer info_ptr;
  // private
  GC normal_gc;
  GC gray_gc;
  Pixmap stipple;
  XRectangle picture;  // x, y, width, height of the picture in the window
  XRectangle text;     // the text's box, internal width on each side included
  int pic_x, pic_y;    // signed: a picture larger than the widget starts left of or above it
  unsigned depth;      // 0 without a picture
  int label_len;
  Boolean shaped;
  XFontStruct* own_font;  // "fixed", loaded when no font could be had
};

struct IconLabelRec {
  CorePart core;
  SimplePart simple;
  IconLabelPart icon_label;
};

using IconLabelWidget = IconLabelRec*;

Bool server_has_shape(Display* dpy) {
  int event_base = 0, error_base = 0;
  return XShapeQueryExtension(dpy, &event_base, &error_base);
}
Bool (*shape_query)(Display*) = server_has_shape;

#define OFF(field) XtOffsetOf(IconLabelRec, icon_label.field)
XtResource resources[] = {
    {XtNforeground, XtCForeground, XtRPixel,
     sizeof(Pixel), OFF(foreground), XtRString, const_cast<char*>(XtDefaultForeground)},
    {XtNfont, XtCFont, XtRFontStruct,
     sizeof(XFontStruct*), OFF(font), XtRString, const_cast<char*>(XtDefaultFont)},
    {XtNshape, XtCShape, XtRBoolean, sizeof(Boolean),
     OFF(shape), XtRImmediate, reinterpret_cast<XtPointer>(False)},
    {XtNresize, XtCResize, XtRBoolean, sizeof(Boolean),
     OFF(resize), XtRImmediate, reinterpret_cast<XtPointer>(True)},
    {XtNpixmap, XtCPixmap, XtRPixmap, sizeof(Pixmap),
     OFF(pixmap), XtRImmediate, reinterpret_cast<XtPointer>(None)},
    {XtNmask, XtCMask, XtRBitmap, sizeof(Pixmap),
     OFF(mask), XtRImmediate, reinterpret_cast<XtPointer>(None)},
    {XtNisBitmap, XtCIsBitmap, XtRBoolean,
     sizeof(Boolean), OFF(is_bitmap), XtRImmediate, reinterpret_cast<XtPointer>(False)},
    {XtNlabel, XtCLabel, XtRString, sizeof(String),
     OFF(label), XtRString, nullptr},
    {XtNlabelTop, XtCLabelTop, XtRBoolean,
     sizeof(Boolean), OFF(label_top), XtRImmediate, reinterpret_cast<XtPointer>(False)},
    {XtNinternalWidth, XtCWidth, XtRDimension,
     sizeof(Dimension), OFF(internal_width), XtRImmediate, reinterpret_cast<XtPointer>(2)},
    {XtNinternalHeight, XtCHeight, XtRDimension,
     sizeof(Dimension), OFF(internal_height), XtRImmediate, reinterpret_cast<XtPointer>(1)},
    {XtNlabelGap, XtCHeight, XtRDimension,
     sizeof(Dimension), OFF(label_gap), XtRImmediate, reinterpret_cast<XtPointer>(1)},
    {XtNinfoPtr, XtCInfoPtr, XtRPointer,
     sizeof(XtPointer), OFF(info_ptr), XtRImmediate, nullptr},
};
#undef OFF

bool has_label(IconLabelWidget w) { return w->icon_label.label != nullptr && w->icon_label.label[0] != '\0'; }

// The font the text is measured and drawn with; "fixed" when the resource gave none.
XFontStruct* text_font(IconLabelWidget w) {
  IconLabelPart& p = w->icon_label;
  if (p.font) return p.font;
  // Loaded at the first need and kept in own_font until Destroy frees it. If the server cannot
  // load it either, the result is null, and the callers test for that.
  if (!p.own_font) p.own_font = XLoadQueryFont(XtDisplay(reinterpret_cast<Widget>(w)), "fixed");
  return p.own_font;
}

// Sets the size of the text's box but not its place. With internal width 2, a text 40 pixels wide
// gets a box of 44; the height is ascent plus descent plus 1, so a font of 10 and 3 gives 14.
void measure_text(IconLabelWidget w) {
  IconLabelPart& p = w->icon_label;
  p.label_len = has_label(w) ? static_cast<int>(std::strlen(p.label)) : 0;
  if (!has_label(w)) {
    p.text.width = p.text.height = 0;
    return;
  }
  XFontStruct* f = text_font(w);
  int width = f ? XTextWidth(f, p.label, p.label_len) : 0;
  int height = f ? f->ascent + f->descent + 1 : 0;
  p.text.width = static_cast<unsigned short>(width + 2 * p.internal_width);
  p.text.height = static_cast<unsigned short>(height);
}

// Asks the server for the pixmap's size and depth, which costs a round trip. Width, height and
// depth are cleared first, so a missing pixmap or a failed query leaves depth 0, which the rest of
// the class reads as no picture.
void measure_picture(IconLabelWidget w) {
  IconLabelPart& p = w->icon_label;
  p.picture.width = p.picture.height = 0;
  p.depth = 0;
  if (p.pixmap == None) return;
  Window root;
  int x, y;
  unsigned width, height, border, depth;
  if (!XGetGeometry(XtDisplay(reinterpret_cast<Widget>(w)), p.pixmap, &root, &x, &y, &width, &height, &border,
                    &depth))
    return;
  p.picture.width = static_cast<unsigned short>(width);
  p.picture.height = static_cast<unsigned short>(height);
  p.depth = depth;
}

// Works from the measured sizes, so both measure functions must have run. A 32 by 32 picture with
// a 44 by 14 text box and the default margins gives width 44, the larger of 36 and 44, and height
// 1 + 14 + 1 + 32 = 48. Without a label the height is 2 + 32 = 34.
void preferred_size(IconLabelWidget w, Dimension* width, Dimension* height) {
  const IconLabelPart& p = w->icon_label;
  bool picture = p.pixmap != None && p.depth != 0;
  int pw = p.picture.width + 2 * p.internal_width;
  if (p.text.width > pw) pw = p.text.width;
  int ph = 0;
  if (has_label(w)) {
    ph = p.internal_height + p.text.height;
    if (picture) ph += p.label_gap;
  } else {
    ph = 2 * p.internal_height;
  }
  if (picture) ph += p.picture.height;
  *width = static_cast<Dimension>(pw);
  *height = static_cast<Dimension>(ph);
}

// Makes two graphics contexts: the normal one, and one filled with a stippled tile of foreground
// and background for an insensitive widget. Contexts from XtGetGC may be shared with other
// widgets, so they must not be changed in place; a new colour or font needs free_gcs and then
// make_gcs.
void make_gcs(IconLabelWidget w) {
  Widget widget = reinterpret_cast<Widget>(w);
  IconLabelPart& p = w->icon_label;
  XGCValues values;
  XtGCMask mask = GCForeground | GCBackground | GCGraphicsExposures;
  values.foreground = p.foreground;
  values.background = w->core.background_pixel;
  values.graphics_exposures = False;
  if (XFontStruct* f = text_font(w)) {
    values.font = f->fid;
    mask |= GCFont;
  }
  p.normal_gc = XtGetGC(widget, mask, &values);
  p.stipple = XmuCreateStippledPixmap(XtScreen(widget), p.foreground, w->core.background_pixel, w->core.depth);
  values.fill_style = FillTiled;
  values.tile = p.stipple;
  p.gray_gc = XtGetGC(widget, mask | GCFillStyle | GCTile, &values);
}

// Gives back both contexts and the stipple, then clears the fields, so a second call releases
// nothing. The stipple goes back through Xmu because XmuCreateStippledPixmap shares pixmaps
// between callers.
void free_gcs(IconLabelWidget w) {
  Widget widget = reinterpret_cast<Widget>(w);
  IconLabelPart& p = w->icon_label;
  if (p.normal_gc) XtReleaseGC(widget, p.normal_gc);
  if (p.gray_gc) XtReleaseGC(widget, p.gray_gc);
  if (p.stipple != None) XmuReleaseStippledPixmap(XtScreen(widget), p.stipple);
  p.normal_gc = p.gray_gc = nullptr;
  p.stipple = None;
}

// Sets the window's outline from the positions layout has stored. Before the widget is realized
// there is no window to shape, so Realize calls this again.
void renew_shape(IconLabelWidget w) {
  Widget widget = reinterpret_cast<Widget>(w);
  IconLabelPart& p = w->icon_label;
  if (!XtIsRealized(widget)) return;
  Display* dpy = XtDisplay(widget);
  Window win = XtWindow(widget);
  if (p.shape) {
    if (p.pixmap == None || p.depth == 0) {
      // An empty rectangle list set as the bounding shape leaves nothing of the window; the
      // label's box is then added below if there is one.
      XShapeCombineRectangles(dpy, win, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    } else if (p.mask != None) {
      XShapeCombineMask(dpy, win, ShapeBounding, p.pic_x, p.pic_y, p.mask, ShapeSet);
    } else {
      XRectangle r = {static_cast<short>(p.pic_x), static_cast<short>(p.pic_y), p.picture.width,
                      p.picture.height};
      XShapeCombineRectangles(dpy, win, ShapeBounding, 0, 0, &r, 1, ShapeSet, Unsorted);
    }
    if (has_label(w)) XShapeCombineRectangles(dpy, win, ShapeBounding, 0, 0, &p.text, 1, ShapeUnion, Unsorted);
    p.shaped = True;
  } else if (p.shaped) {
    XShapeCombineMask(dpy, win, ShapeBounding, 0, 0, None, ShapeSet);
    p.shaped = False;
  }
}

// Centres picture and text across the width, puts the label against the top or bottom edge and
// centres the picture in the remaining height. With size 44 by 68, a 32 by 32 picture, a 44 by 14
// text box and default margins, d is (68 - 32 - 1 - 15) / 2 = 10: a label below starts at 54 and
// the picture at 11; with the label on top the picture starts at 25.
void layout(IconLabelWidget w, int width, int height) {
  IconLabelPart& p = w->icon_label;
  int pw = p.picture.width, ph = p.picture.height;
  int tw = p.text.width, th = p.text.height;
  p.pic_x = (width - pw) / 2;
  int tx = (width - tw) / 2;
  int ty = 0;
  // Text wider than the widget starts at the left edge, so its beginning stays visible; a picture
  // that is too wide keeps its negative x and is cut on both sides.
  if (tx < 0) tx = 0;
  if (!has_label(w)) {
    p.pic_y = (height - ph) / 2;
  } else {
    int d = (height - ph - p.internal_height - (th + p.label_gap)) / 2;
    if (p.label_top) {
      ty = 0;
      p.pic_y = d + th + p.label_gap;
    } else {
      ty = height - th;
      p.pic_y = d + p.internal_height;
    }
  }
  p.picture.x = static_cast<short>(p.pic_x);
  p.picture.y = static_cast<short>(p.pic_y);
  p.text.x = static_cast<short>(tx);
  p.text.y = static_cast<short>(ty);
  renew_shape(w);
}

// Runs after Xt has filled the resources. The private fields are cleared first because make_gcs
// and measure_text use own_font, and the sizes are measured before preferred_size adds them up.
void IconLabelInitialize(Widget /*request*/, Widget new_w, ArgList, Cardinal*) {
  auto w = reinterpret_cast<IconLabelWidget>(new_w);
  IconLabelPart& p = w->icon_label;
  p.normal_gc = p.gray_gc = nullptr;
  p.stipple = None;
  p.shaped = False;
  p.own_font = nullptr;
  p.pic_x = p.pic_y = 0;
  p.picture = XRectangle{};
  p.text = XRectangle{};
  // Xt stores the pointer of a String resource, not a copy. With its own copy the widget does not
  // depend on the caller's string; SetValues and Destroy free it.
  if (p.label) p.label = XtNewString(p.label);
  if (p.shape && !shape_query(XtDisplay(new_w))) p.shape = False;
  make_gcs(w);
  measure_text(w);
  measure_picture(w);
  Dimension pw, ph;
  preferred_size(w, &pw, &ph);
  if (w->core.width == 0) w->core.width = pw;
  if (w->core.height == 0) w->core.height = ph;
  (*XtClass(new_w)->core_class.resize)(new_w);
}

void IconLabelRealize(Widget widget, XtValueMask* mask, XSetWindowAttributes* attrs) {
  (*simpleWidgetClass->core_class.realize)(widget, mask, attrs);
  renew_shape(reinterpret_cast<IconLabelWidget>(widget));
}

// Frees what the widget made for itself: the label copy, the contexts with their stipple, and the
// fallback font. The font resource, pixmap and mask were supplied from outside and are left alone.
void IconLabelDestroy(Widget widget) {
  auto w = reinterpret_cast<IconLabelWidget>(widget);
  XtFree(const_cast<char*>(w->icon_label.label));
  w->icon_label.label = nullptr;
  free_gcs(w);
  if (w->icon_label.own_font) XFreeFont(XtDisplay(widget), w->icon_label.own_font);
  w->icon_label.own_font = nullptr;
}

void IconLabelResize(Widget widget) { layout(reinterpret_cast<IconLabelWidget>(widget), widget->core.width, widget->core.height); }

void IconLabelRedisplay(Widget widget, XEvent*, Region) {
  auto w = reinterpret_cast<IconLabelWidget>(widget);
  IconLabelPart& p = w->icon_label;
  if (!XtIsRealized(widget)) return;
  Display* dpy = XtDisplay(widget);
  Window win = XtWindow(widget);
  GC gc = XtIsSensitive(widget) ? p.normal_gc : p.gray_gc;
  if (has_label(w)) {
    XFontStruct* f = text_font(w);
    if (f) XDrawString(dpy, win, gc, p.text.x + p.internal_width, p.text.y + f->ascent, p.label, p.label_len);
  }
  if (p.pixmap == None || p.depth == 0) return;
  if (p.is_bitmap && p.depth == 1) {
    XCopyPlane(dpy, p.pixmap, win, gc, 0, 0, p.picture.width, p.picture.height, p.pic_x, p.pic_y, 1);
  } else if (p.depth == w->core.depth) {
    XCopyArea(dpy, p.pixmap, win, gc, 0, 0, p.picture.width, p.picture.height, p.pic_x, p.pic_y);
  }
  // A picture of another depth cannot be copied (the server would answer BadMatch): it stays undrawn.
}

bool in_args(ArgList args, Cardinal n, const char* name) {
  for (Cardinal i = 0; i < n; ++i)
    if (std::strcmp(args[i].name, name) == 0) return true;
  return false;
}

Boolean IconLabelSetValues(Widget current_w, Widget /*request*/, Widget new_w, ArgList args, Cardinal* nargs) {
  auto cur = reinterpret_cast<IconLabelWidget>(current_w);
  auto w = reinterpret_cast<IconLabelWidget>(new_w);
  IconLabelPart& c = cur->icon_label;
  IconLabelPart& p = w->icon_label;
  // Naming the pixmap or mask counts as a change even when the id is the same, since new contents
  // may have been drawn into it.
  bool pixmap_arg = in_args(args, *nargs, XtNpixmap);
  bool mask_arg = in_args(args, *nargs, XtNmask);
  bool width_arg = in_args(args, *nargs, XtNwidth);
  bool height_arg = in_args(args, *nargs, XtNheight);
  Boolean redisplay = False;
  bool remeasured = false;

  bool label_changed = p.label != c.label;
  // Comparing pointers is enough: as long as no new string is given, both records hold the
  // widget's own copy. The new string is copied before the old one is freed.
  if (label_changed) {
    p.label = p.label ? XtNewString(p.label) : nullptr;
    XtFree(const_cast<char*>(c.label));
    c.label = nullptr;
  }
  if (label_changed || p.font != c.font) {
    measure_text(w);
    remeasured = true;
    redisplay = True;
  }
  if (pixmap_arg || p.pixmap != c.pixmap) {
    measure_picture(w);
    remeasured = true;
    redisplay = True;
  }
  // The widget asks for its new preferred size only with the resize resource on, and a width or
  // height named in the same call wins over the computed one. Xt compares these fields with the
  // old ones and makes the geometry request.
  if (p.resize && remeasured) {
    Dimension pw, ph;
    preferred_size(w, &pw, &ph);
    if (!width_arg) w->core.width = pw;
    if (!height_arg) w->core.height = ph;
  }
  if (p.shape && !c.shape && !shape_query(XtDisplay(new_w))) p.shape = False;
  // The contexts hold the colours and the font they were made with, so a change of one means new
  // contexts.
  if (p.foreground != c.foreground || w->core.background_pixel != cur->core.background_pixel ||
      p.font != c.font) {
    free_gcs(w);
    make_gcs(w);
    redisplay = True;
  }
  bool mask_changed = mask_arg || p.mask != c.mask;
  bool shape_changed = p.shape != c.shape;
  if (p.internal_width != c.internal_width || p.internal_height != c.internal_height ||
      p.label_gap != c.label_gap || p.label_top != c.label_top || remeasured) {
    // The old size is used because the request for a new one has not been made yet; when it is
    // granted, Xt calls the resize method and the layout is done again. layout also renews the
    // shape, so a changed mask needs nothing more on this path.
    layout(w, cur->core.width, cur->core.height);
    redisplay = True;
  } else if (!mask_changed && !shape_changed) {
    if (w->core.sensitive != cur->core.sensitive || w->core.ancestor_sensitive != cur->core.ancestor_sensitive ||
        p.is_bitmap != c.is_bitmap)
      redisplay = True;
  } else {
    // The positions still hold but the mask or the shape resource has changed, so a new outline is
    // enough.
    renew_shape(w);
  }
  return redisplay;
}

// Answers Yes when the parent intends exactly the preferred width and height, No when the widget
// already has that size, and otherwise Almost with the preferred size as the counter-proposal.
XtGeometryResult IconLabelQueryGeometry(Widget widget, XtWidgetGeometry* intended, XtWidgetGeometry* preferred) {
  auto w = reinterpret_cast<IconLabelWidget>(widget);
  preferred->request_mode = CWWidth | CWHeight;
  preferred_size(w, &preferred->width, &preferred->height);
  if ((intended->request_mode & (CWWidth | CWHeight)) == (CWWidth | CWHeight) &&
      intended->width == preferred->width && intended->height == preferred->height)
    return XtGeometryYes;
  if (preferred->width == widget->core.width && preferred->height == widget->core.height) return XtGeometryNo;
  return XtGeometryAlmost;
}

}  // namespace

// Not static and not const: Xt writes into the class record when the class is first used.
IconLabelClassRec iconLabelClassRec = {
    {
        /* superclass */ reinterpret_cast<WidgetClass>(&simpleClassRec),
        /* class_name */ "IconLabel",
        /* widget_size */ sizeof(IconLabelRec),
        /* class_initialize */ nullptr,
        /* class_part_initialize */ nullptr,
        /* class_inited */ False,
        /* initialize */ IconLabelInitialize,
        /* initialize_hook */ nullptr,
        /* realize */ IconLabelRealize,
        /* actions */ nullptr,
        /* num_actions */ 0,
        /* resources */ resources,
        /* num_resources */ XtNumber(resources),
        /* xrm_class */ NULLQUARK,
        /* compress_motion */ True,
        /* compress_exposure */ True,
        /* compress_enterleave */ True,
        /* visible_interest */ False,
        /* destroy */ IconLabelDestroy,
        /* resize */ IconLabelResize,
        /* expose */ IconLabelRedisplay,
        /* set_values */ IconLabelSetValues,
        /* set_values_hook */ nullptr,
        /* set_values_almost */ XtInheritSetValuesAlmost,
        /* get_values_hook */ nullptr,
        /* accept_focus */ nullptr,
        /* version */ XtVersion,
        /* callback_private */ nullptr,
        /* tm_table */ nullptr,
        /* query_geometry */ IconLabelQueryGeometry,
        /* display_accelerator */ XtInheritDisplayAccelerator,
        /* extension */ nullptr,
    },
    {
        /* change_sensitive */ XtInheritChangeSensitive,
        /* extension */ nullptr,
    },
    {
        /* unused */ 0,
    },
};

WidgetClass iconLabelWidgetClass = reinterpret_cast<WidgetClass>(&iconLabelClassRec);

void setIconLabelInfo(Widget w, XtPointer info) {
  Arg arg;
  XtSetArg(arg, XtNinfoPtr, info);
  XtSetValues(w, &arg, 1);
}

XtPointer getIconLabelInfo(Widget w) {
  XtPointer info = nullptr;
  Arg arg;
  XtSetArg(arg, XtNinfoPtr, &info);
  XtGetValues(w, &arg, 1);
  return info;
}

namespace detail {

icon_label_layout iconLabelLayout(Widget widget) {
  auto w = reinterpret_cast<IconLabelWidget>(widget);
  const IconLabelPart& p = w->icon_label;
  icon_label_layout l;
  l.picture_x = p.pic_x;
  l.picture_y = p.pic_y;
  l.picture_width = p.picture.width;
  l.picture_height = p.picture.height;
  l.text_x = p.text.x;
  l.text_y = p.text.y;
  l.text_width = p.text.width;
  l.text_height = p.text.height;
  l.shaped = p.shaped;
  return l;
}

void iconLabelPreferredSize(Widget w, Dimension* width, Dimension* height) {
  preferred_size(reinterpret_cast<IconLabelWidget>(w), width, height);
}

void set_shape_query_for_tests(Bool (*query)(Display*)) { shape_query = query ? query : server_has_shape; }

}  // namespace detail
}  // namespace kv
