// SDL's audio start connects to D-Bus, and libdbus keeps what it allocated there for the life of
// the process; now and then the leak checker reports it at exit. The sound tests that open SDL
// link this, as the programs and desktop tests do with their toolkit list.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus\nleak:libSDL2\nleak:libpulse\n"; }
