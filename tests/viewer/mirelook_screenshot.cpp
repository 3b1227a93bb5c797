// mirelook_screenshot <output.png> <program folder>
// Shows the viewer offscreen, waits until its start page is painted and saves
// a picture of the whole window.
#include "viewer/uMirelook.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QWebEngineView>

namespace {

// The browser has painted once its area is no longer a single colour.
bool painted(QWebEngineView *view)
{
    const QImage image = view->grab().toImage();
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    Mirelook::prepareProcess();
    QApplication app(argc, argv);
    if (argc < 3) {
        qWarning("usage: mirelook_screenshot <output.png> <program folder>");
        return 2;
    }
    Mirelook::prepareApplication();
    TForm4 form(QString::fromLocal8Bit(argv[2]));
    form.show();

    QEventLoop loop;
    bool loaded = false;
    QObject::connect(form.wb(), &QWebEngineView::loadFinished, &loop, [&](bool ok) {
        loaded = ok;
        if (!ok)
            loop.exit(1);
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (loaded && painted(form.wb()))
            loop.exit(0);
    });
    poll.start(200);
    QTimer::singleShot(30000, &loop, [&] { loop.exit(1); });
    if (loop.exec() != 0) {
        qWarning("the start page did not load");
        return 1;
    }
    return form.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
