// Memory that Motif and the Intrinsics keep for the run and never free. The suppressions name
// only those toolkit functions, so a widget's own allocations are still checked; they need the
// full stack, which the libraries' missing frame pointers deny the fast unwinder.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_XmPushWidgetExtData\n"
         "leak:_XmInitTargetsTable\n"
         "leak:_XmTargetsToIndex\n"
         "leak:XtAddGrab\n";
}
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0:print_suppressions=0"; }
