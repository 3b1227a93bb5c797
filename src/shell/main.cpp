/*
 * Starts the program, either as a capture without a window or as the desktop application with its
 * event loop.
 */
#include "shell/CommandLineRun.h"
#include "shell/RunArguments.h"
#include "shell/WebEngineEnvironment.h"
#include "shell/uGleanMain.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (RunArguments::wantsCommandLine(arguments))
        return runFromCommandLine(argc, argv);

    // The web engine reads its environment when it starts, so this comes before the application
    // and its window.
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Gleanwell"));
    // The desktop entry and icon an installation brings; nothing in the build tree.
    QApplication::setDesktopFileName(QStringLiteral("app.gleanwell.Gleanwell"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("app.gleanwell.Gleanwell")));
    // QApplication has by now removed the options it handles itself; mid(1) drops the program
    // name.
    TfrmGlean frmGlean(QApplication::arguments().mid(1));
    frmGlean.show();
    return app.exec();
}
