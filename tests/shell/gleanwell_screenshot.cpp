// Renders the Gleanwell window into a picture for the documentation; not a test.
// Usage: gleanwell_screenshot OUTPUT.png [template-to-load]
// Run under xvfb-run so the picture is what a desktop shows.

#include "browser/QuillonBrowser.h"
#include "shell/WebEngineEnvironment.h"
#include "shell/uGleanMain.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

int main(int argc, char *argv[])
{
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2)
        return 2;
    TfrmGlean window(args.mid(2), qEnvironmentVariable("GLW_BIN_DIR"));
    window.setWindowState(Qt::WindowNoState);
    window.resize(1280, 800);
    window.show();
    QTimer::singleShot(300, &window, [&] {
        WaitForPageComplete(window.WB);
        // Give the page its first paint before the picture is taken.
        QTimer::singleShot(2500, &window, [&] {
            window.screen()->grabWindow(window.winId()).save(args[1]);
            app.quit();
        });
    });
    return app.exec();
}
