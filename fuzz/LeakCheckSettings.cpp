// fontconfig (under pango, under the seal's drawing) keeps its configuration
// and caches for the life of the process on purpose and never frees them;
// LeakSanitizer would report them at every exit. The suppression matches
// frames inside libfontconfig only; leaks of pango, cairo, xerces-c, OpenSSL
// or our own objects still end the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
