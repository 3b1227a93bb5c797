#include "engine/browser/QuillonBrowser.h"
#include "cli/CommandLineRun.h"
#include "core/settings/RunArguments.h"
#include "engine/browser/WebEngineEnvironment.h"
#include "window/uGleanMain.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <ctime>

namespace {

// For measuring start-up from outside: with GLW_REPORT_START set, the moment the
// start page has completed (the system's monotonic clock, seconds) and its path
// go to standard output; the program then goes on as usual.
void reportStartPageShown(TfrmGlean &window)
{
    if (!qEnvironmentVariableIsSet("GLW_REPORT_START") || !window.WB)
        return;
    auto *once = new QObject(&window);
    QObject::connect(window.WB, &TQuillonBrowser::documentComplete, once,
                     [&window, once](TQuillonBrowser *, const QString &url) {
                         if (url != window.HomePagePath)
                             return;
                         timespec now{};
                         clock_gettime(CLOCK_MONOTONIC, &now);
                         std::printf("%.6f %s\n", double(now.tv_sec) + double(now.tv_nsec) / 1e9,
                                     qPrintable(window.HomePagePath));
                         std::fflush(stdout);
                         delete once;
                     });
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (RunArguments::wantsCommandLine(arguments))
        return runFromCommandLine(argc, argv);

    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Gleanwell"));
    // The desktop entry and icon an installation brings; nothing in the build tree.
    QApplication::setDesktopFileName(QStringLiteral("app.gleanwell.Gleanwell"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("app.gleanwell.Gleanwell")));
    TfrmGlean frmGlean(QApplication::arguments().mid(1));
    reportStartPageShown(frmGlean);
    frmGlean.show();
    return app.exec();
}
