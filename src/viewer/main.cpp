#include "viewer/uMirelook.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Mirelook::prepareProcess();
    QApplication app(argc, argv);
    Mirelook::prepareApplication();
    TForm4 Form4;
    Form4.show();
    return app.exec();
}
