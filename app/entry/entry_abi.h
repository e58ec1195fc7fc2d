#pragma once
// The calls between the host program and the application module. The host creates the QML engine and
// the window, loads `data/app.so` from beside its executable, looks up `tavro_app_entry` and calls it once
// with the program's arguments (after `tavro_app_prepare`, when the module has it). The module builds the root view inside the window; the host shows the
// window after the first frame. Both sides are built from this tree with the same Qt, so Qt objects
// cross the boundary as pointers; the layout of the struct is fixed by its version.

#include <cstdint>

class QQmlEngine;
class QQuickWindow;

extern "C" {

#define TAVRO_APP_ENTRY_SYMBOL "tavro_app_entry"
#define TAVRO_APP_ENTRY_VERSION 1u

struct TavroAppHost {
    std::uint32_t version;      // TAVRO_APP_ENTRY_VERSION
    QQmlEngine *engine;         // owned by the host; outlives everything the module creates in it
    QQuickWindow *window;       // owned by the host, not yet shown
    int argc;                   // program arguments after the program name
    const char *const *argv;    // each UTF-8, NUL-terminated
};

// Returns 0 when the root view was created, anything else when the application cannot start.
typedef int (*TavroAppEntryFn)(const TavroAppHost *host);

// Optional, called before the window exists (`window` is null, the rest as for the entry point): the
// start-up work that needs no window (the stores, the engine, the fonts), which then runs while the host
// gets the window system's drawing ready. Returns 0 when start-up may go on; the entry point follows.
#define TAVRO_APP_PREPARE_SYMBOL "tavro_app_prepare"
typedef int (*TavroAppPrepareFn)(const TavroAppHost *host);
}
