// Renders the Gleanwell window into a picture for the documentation; not a test.
// Usage: gleanwell_screenshot OUTPUT.png [template-to-load [--capture]]
//        gleanwell_screenshot OUTPUT.png --builder PAGE
// With --capture the template's site is captured and the grid is shown; with
// --builder the page (a file or an address) is shown with the template builder open on it.
// Run under xvfb-run so the picture is what a desktop shows.

#include "engine/browser/QuillonBrowser.h"
#include "engine/browser/WebEngineEnvironment.h"
#include "window/TemplateBuilder.h"
#include "window/uGleanMain.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>
#include <QUrl>

int main(int argc, char *argv[])
{
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2)
        return 2;
    const bool capture = args.contains(QStringLiteral("--capture"));
    const bool builder = args.value(2) == QLatin1String("--builder");
    // Read before the program changes the current folder.
    const QUrl address = builder && QFileInfo::exists(args.value(3))
                             ? QUrl::fromLocalFile(QFileInfo(args.value(3)).absoluteFilePath())
                             : QUrl(args.value(3));
    // The program makes its own folder the current one; keep the picture's place.
    const QString output = QFileInfo(args[1]).absoluteFilePath();
    TfrmGlean window(builder ? QStringList() : args.mid(2, 1), qEnvironmentVariable("GLW_BIN_DIR"));
    window.setWindowState(Qt::WindowNoState);
    window.resize(1280, 800);
    window.show();
    QTimer::singleShot(300, &window, [&] {
        WaitForPageComplete(window.WB);
        if (builder) {
            window.WB->Navigate(address.toString());
            QTimer::singleShot(1500, &window, [&] {
                WaitForPageComplete(window.WB);
                window.acNewTemplate->trigger();
                // Docked for the picture: floating, it is a window of its own the grab would miss.
                if (window.templateBuilder())
                    window.templateBuilder()->setFloating(false);
            });
        }
        if (capture) {
            window.spSpeed->setValue(0);
            window.itiCaptureItemClick();
            window.itiSaveGridItemClick();
        }
        // Give the page its first paint before the picture is taken.
        QTimer::singleShot(builder ? 5000 : 2500, &window, [&] {
            window.screen()->grabWindow(window.winId()).save(output);
            app.quit();
        });
    });
    return app.exec();
}
