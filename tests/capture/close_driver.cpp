// Runs the main window as the program does (its own event loop, its own
// process) and closes it during a capture run, so that a test can see whether
// the process ends. Arguments: program folder, template, page address.
// DRIVER_CLOSE_AFTER: the template call after which the window is closed.
// DRIVER_SPEED: the pause of a page turn. Messages go to the standard output.
#include "FixtureLog.h"

#include "engine/browser/QuillonBrowser.h"
#include "engine/dialogs/UserDialogs.h"
#include "engine/browser/WebEngineEnvironment.h"
#include "window/uGleanMain.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

class PrintingDialogs final : public UserDialogs
{
public:
    void message(QWidget *, const QString &text) override { print("message", text); }
    bool confirm(QWidget *, const QString &text) override { return print("confirm", text), true; }
    bool prompt(QWidget *, const QString &text, const QString &, QString *) override
    {
        return print("prompt", text), false;
    }
    bool choose(QWidget *, const QString &text, const QList<Choice> &, int *) override
    {
        return print("choose", text), false;
    }
    FileChoice openFile(QWidget *, const QString &) override { return {}; }
    FileChoice saveFile(QWidget *, const QString &, const QString &, int, const QString &) override { return {}; }
    void openUrl(const QUrl &) override {}

    static void print(const char *kind, const QString &text)
    {
        std::printf("%s: %s\n", kind, QString(text).replace(u'\n', u' ').toUtf8().constData());
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    prepareWebEngineEnvironment();
    // Every driver keeps its journal beside its settings: one run's leftovers are not offered to the next.
    if (qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
        qputenv("XDG_DATA_HOME", qgetenv("XDG_CONFIG_HOME") + "/data");
    QApplication app(argc, argv);
    PrintingDialogs dialogs;
    UserDialogs::install(&dialogs);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: %s folder template page\n", argv[0]);
        return 2;
    }
    int code = 0;
    {
        TfrmGlean window(QStringList{arguments[2]}, arguments[1]);
        window.show();
        window.spSpeed->setValue(qEnvironmentVariableIntValue("DRIVER_SPEED"));
        const QByteArray closeAfter = qgetenv("DRIVER_CLOSE_AFTER");
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &window, [&] {
            if (!QByteArray(fixture_log_text()).contains(closeAfter))
                return;
            watch.stop();
            PrintingDialogs::print("driver", QStringLiteral("closing"));
            window.close();
        });
        QTimer::singleShot(0, &window, [&] {
            window.WB->Navigate(arguments[3]);
            WaitForPageComplete(window.WB);
            fixture_log_clear();
            watch.start(10);
            window.itiCaptureItemClick();
            PrintingDialogs::print("driver", QStringLiteral("run returned"));
        });
        code = app.exec();
        PrintingDialogs::print("driver", QStringLiteral("event loop returned"));
    }
    UserDialogs::install(nullptr);
    return code;
}
