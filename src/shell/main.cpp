#include "shell/WebEngineEnvironment.h"
#include "shell/uGleanMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Gleanwell"));
    TfrmGlean frmGlean(QApplication::arguments().mid(1));
    frmGlean.show();
    return app.exec();
}
