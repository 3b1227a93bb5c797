/*
 * Draws the program's pictures in code with QPainter, so no image files are loaded here. Four
 * fixed-size drawings go into an image list that is addressed by index, and one scalable emblem is
 * rendered at several sizes for the program icon. The drawings start from a transparent pixmap and
 * are built from back to front, so the order of the paint calls decides what covers what.
 */
#include "viewer/MirelookArt.h"

#include "viewer/AeroButtons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace MirelookArt {

namespace {

// The small drawings use coordinates made for a 32 by 32 area. A different value here would resize
// the pixmap but not what is drawn on it.
constexpr int kSide = 32;

QPixmap blank(int side)
{
    // A new QPixmap has undefined content, so it must be filled before anything is painted on it.
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void prepare(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
}

QPixmap globe()
{
    QPixmap pixmap = blank(kSide);
    QPainter p(&pixmap);
    prepare(p);
    const QRectF ball(3, 3, 26, 26);
    QLinearGradient sea(ball.topLeft(), ball.bottomRight());
    sea.setColorAt(0, QColor(0x5e, 0xb8, 0xf2));
    sea.setColorAt(1, QColor(0x1d, 0x5f, 0xb4));
    p.setPen(QPen(QColor(0x14, 0x45, 0x86), 1.5));
    p.setBrush(sea);
    p.drawEllipse(ball);
    p.setPen(QPen(QColor(255, 255, 255, 210), 1.3));
    p.setBrush(Qt::NoBrush);
    // The narrow ellipse spans x from 10 to 22 and so shares its centre, 16, with the ball, which
    // spans 3 to 29.
    p.drawEllipse(QRectF(10, 3, 12, 26));
    p.drawLine(QPointF(16, 3.5), QPointF(16, 28.5));
    p.drawLine(QPointF(3.5, 16), QPointF(28.5, 16));
    p.drawLine(QPointF(6, 9.5), QPointF(26, 9.5));
    p.drawLine(QPointF(6, 22.5), QPointF(26, 22.5));
    return pixmap;
}

QPixmap speechBubble()
{
    QPixmap pixmap = blank(kSide);
    QPainter p(&pixmap);
    prepare(p);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(2.5, 4.5, 27, 18), 6, 6);
    QPainterPath tail;
    tail.moveTo(8, 21);
    tail.lineTo(7, 29);
    tail.lineTo(15, 21.5);
    tail.closeSubpath();
    // Uniting the two shapes gives one outline. Drawn separately, the border would cut across the
    // place where the tail joins the bubble.
    bubble = bubble.united(tail);
    QLinearGradient fill(0, 4, 0, 29);
    fill.setColorAt(0, QColor(0xff, 0xc2, 0x4d));
    fill.setColorAt(1, QColor(0xe8, 0x8a, 0x0c));
    p.setPen(QPen(QColor(0xa8, 0x5d, 0x04), 1.4));
    p.setBrush(fill);
    p.drawPath(bubble);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The three dots are centred at x = 10, 16 and 22.
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(10 + i * 6, 13.5), 2.2, 2.2);
    return pixmap;
}

QPixmap helpMark()
{
    QPixmap pixmap = blank(kSide);
    QPainter p(&pixmap);
    prepare(p);
    QLinearGradient fill(0, 3, 0, 29);
    fill.setColorAt(0, QColor(0x4f, 0xd1, 0xa5));
    fill.setColorAt(1, QColor(0x0f, 0x76, 0x6e));
    p.setPen(QPen(QColor(0x0b, 0x55, 0x50), 1.4));
    p.setBrush(fill);
    p.drawEllipse(QRectF(3, 3, 26, 26));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // A size in pixels keeps the mark in proportion to the disc whatever the screen's resolution.
    font.setPixelSize(19);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, QStringLiteral("?"));
    return pixmap;
}

QPixmap house()
{
    QPixmap pixmap = blank(kSide);
    QPainter p(&pixmap);
    prepare(p);
    const QColor outline(0x0b, 0x55, 0x50);
    // Walls, then the roof over them, then the door.
    QLinearGradient wall(0, 14, 0, 29);
    wall.setColorAt(0, QColor(0xfb, 0xf7, 0xee));
    wall.setColorAt(1, QColor(0xe2, 0xd8, 0xc3));
    p.setPen(QPen(outline, 1.4));
    p.setBrush(wall);
    p.drawRect(QRectF(7.5, 14.5, 17, 14));
    QPainterPath roof;
    // The path runs along the outer edge to the ridge and down, then back along the lower inner
    // edge, giving an angled band rather than a filled triangle.
    roof.moveTo(2.5, 16);
    roof.lineTo(16, 3.5);
    roof.lineTo(29.5, 16);
    roof.lineTo(26, 16);
    roof.lineTo(16, 7.5);
    roof.lineTo(6, 16);
    roof.closeSubpath();
    QLinearGradient tiles(0, 3, 0, 16);
    tiles.setColorAt(0, QColor(0x2d, 0xb3, 0x9c));
    tiles.setColorAt(1, QColor(0x0f, 0x76, 0x6e));
    p.setPen(QPen(outline, 1.2));
    p.setBrush(tiles);
    p.drawPath(roof);
    p.setBrush(QColor(0xe8, 0x8a, 0x0c));
    p.setPen(QPen(QColor(0xa8, 0x5d, 0x04), 1.0));
    p.drawRect(QRectF(13.5, 19.5, 5, 9));
    return pixmap;
}

QPixmap emblem(int side)
{
    QPixmap pixmap = blank(side);
    QPainter p(&pixmap);
    prepare(p);
    // Everything below is laid out on a 64 by 64 grid and scaled, pen widths included: at side 16
    // the factor is 0.25 and the 5 wide handle becomes 1.25 pixels.
    p.scale(side / 64.0, side / 64.0);
    QLinearGradient back(0, 0, 64, 64);
    back.setColorAt(0, QColor(0x2d, 0xb3, 0x9c));
    back.setColorAt(1, QColor(0x0b, 0x4f, 0x6c));
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    // A magnifier over a page: looking at what was gleaned.
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(QRectF(13, 11, 28, 36), 4, 4);
    p.setPen(QPen(QColor(0x0f, 0x76, 0x6e), 3, Qt::SolidLine, Qt::RoundCap));
    // Lines sit at y = 19, 25, 31 and 37 and end at x = 35 and 29 in turn, like uneven lines of
    // text.
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(19, 19 + i * 6), QPointF(35 - (i % 2) * 6, 19 + i * 6));
    p.setPen(QPen(QColor(0xf5, 0x9e, 0x0b), 5, Qt::SolidLine, Qt::RoundCap));
    // The handle comes before the ring, so the ring's stroke covers the handle's inner end.
    p.drawLine(QPointF(45, 45), QPointF(54, 54));
    p.setPen(QPen(QColor(0xf5, 0x9e, 0x0b), 4));
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawEllipse(QPointF(38, 38), 9, 9);
    return pixmap;
}

} // namespace

TImageList *createImageList1(QObject *parent)
{
    auto *list = new TImageList(kSide, kSide, parent);
    // The order fixes the indexes: globe 0, speech bubble 1, help mark 2, house 3. Add a new
    // picture at the end, or buttons that refer to these numbers show the wrong one. A picture
    // that is not 32 by 32 would be refused and would move the later ones down by one.
    list->Add(globe());
    list->Add(speechBubble());
    list->Add(helpMark());
    list->Add(house());
    return list;
}

QIcon programIcon()
{
    QIcon icon;
    // The emblem is painted afresh for each size, which keeps its edges sharper than scaling one
    // pixmap.
    for (int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(emblem(side));
    return icon;
}

} // namespace MirelookArt
