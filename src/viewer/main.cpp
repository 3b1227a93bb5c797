/*
 * Prepares the process before QApplication exists, as prepareProcess() requires, then shows one
 * TForm4 window and returns the event loop's exit code.
 */
#include "viewer/MirelookArt.h"
#include "viewer/uMirelook.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Mirelook::prepareProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QLatin1String(Mirelook::kApplicationTitle));
    QApplication::setWindowIcon(MirelookArt::programIcon());
    QApplication::setDesktopFileName(QStringLiteral("app.gleanwell.Mirelook"));
    TForm4 Form4;
    Form4.show();
    return app.exec();
}
