#pragma once
// Programs without windows run on Qt's own event dispatcher: it costs less per socket operation
// than the GLib one, and they host no GLib code that would need it. Call before the
// application object exists; a QT_NO_GLIB the user set wins.
#include <QtGlobal>

namespace lumo {

inline void useQtEventDispatcher() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
}

}  // namespace lumo
