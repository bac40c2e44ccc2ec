// Sanitizer builds only: the X libraries keep caches and per-display state for the life of the
// process and never free them; those are not leaks of this program.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libXt.so\n"
         "leak:libXm.so\n"
         "leak:libX11.so\n"
         "leak:libXpm.so\n"
         "leak:libXmu.so\n"
         "leak:libXext.so\n"
         "leak:libXft.so\n"
         "leak:libfontconfig.so\n";
}

// The list of suppressions used would end up in the output of every run.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
