// Under AddressSanitizer the leak check runs at exit. GTK, GLib, fontconfig and WebKit keep
// process-lifetime allocations (type registrations, caches, the display connection) that they
// never free by design; the window tests initialise them, so their allocations are not ours to report.
// g++ says it is an ASan build with __SANITIZE_ADDRESS__, clang only through __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRACKWELD_LSAN_SUPPRESSIONS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TRACKWELD_LSAN_SUPPRESSIONS)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libatk\n"
         "leak:libX11.so\n"
         "leak:libdbus-1.so\n"
         "leak:libatspi.so\n";
}
#endif
