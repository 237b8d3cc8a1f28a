// A visible signature draws its seal with pango, and fontconfig (under it)
// keeps its configuration and caches for the life of the process, filled
// from pango's thread. The leak checker ignores allocations made inside
// libfontconfig only; leaks of pango, cairo or our own objects still show.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
