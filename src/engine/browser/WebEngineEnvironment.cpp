#include "engine/browser/WebEngineEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QtGlobal>

#include <unistd.h>

namespace {

// A render node is what a graphics processor offers to programs; without one,
// OpenGL is drawn by the processor itself.
bool hasGraphicsDevice()
{
    return !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
}

} // namespace

void prepareWebEngineEnvironment()
{
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // With OpenGL drawn in software, every repaint of the window composes all of
    // it with the page's picture: a moving clock costs a few percent of a core.
    // The software scene graph repaints only what changed. A renderer the user
    // chose stands.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && !qEnvironmentVariableIsSet("QSG_RHI_BACKEND") &&
        !hasGraphicsDevice())
        qputenv("QT_QUICK_BACKEND", "software");
}
