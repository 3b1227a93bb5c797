/*
 * Grabs the page the browser shows, squeezes it to the size of ImgLogo, draws a black frame and a
 * red label on it and puts it in ImgLogo. With no browser, address or picture, ImgLogo keeps what
 * it had.
 */
#include "window/uGleanMain.h"

#include "engine/browser/QuillonBrowser.h"

#include <QLabel>
#include <QPainter>

// A small picture of each turned page in the side bar, numbered.

void TfrmGlean::WebBrowserScreenShot(TQuillonBrowser *browser, const QString &label)
{
    if (!browser || browser->LocationURL().isEmpty())
        return;
    const QPixmap page = browser->grab();
    if (page.isNull())
        return;
    // The page fills the picture whatever its proportions.
    QPixmap picture = page.scaled(ImgLogo->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int w = picture.width(), h = picture.height();
    QPainter p(&picture);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(w - 1, 0, w - 1, h - 1);
    p.drawLine(w - 1, h - 1, 0, h - 1);
    p.drawLine(0, h - 1, 0, 0);
    QFont font = p.font();
    font.setPointSize(12);
    p.setFont(font);
    const QString text = QStringLiteral("\u00A0") + label + QStringLiteral("\u00A0");
    // Text bounds start above the baseline, so they are first moved to 0,0; in a 100 x 80 picture
    // the red box then starts at 45,35.
    const QRect box = p.fontMetrics().boundingRect(text).translated(-p.fontMetrics().boundingRect(text).topLeft());
    const QRect placed = box.translated(w / 2 - 5, h / 2 - 5);
    p.fillRect(placed, QColor(255, 0, 0));
    p.drawText(placed, Qt::AlignLeft | Qt::AlignTop, text);
    p.end();
    ImgLogo->setPixmap(picture);
}
