// A shared library with the entry point of a Vessa plug-in and not that of a
// component-interface one. The trace plug-in manager never calls the entry
// point itself; the global instance does, which the manager's tests play.
extern "C" __attribute__((visibility("default"))) void vessaInitPlugin(const void*) {}
