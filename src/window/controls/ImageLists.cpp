/*
 * Draws each icon as a white character on a coloured rounded tile. Img32 and Img16 ask cached(),
 * which calls paint() the first time an index is wanted at a size and afterwards returns the kept
 * icon. The cache is a static without a lock and pixmaps belong to the GUI thread, so calls must
 * come from there.
 */
#include "window/controls/ImageLists.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ImageLists {
namespace {

struct Glyph
{
    const char16_t *text;
    QRgb tile;
};

// An index without a case gets the default bullet, so callers receive a picture for any number.
Glyph glyphFor(int index)
{
    switch (index) {
    case 0: return {u"\u25A6", 0x2E7D32};  // grid
    case 1: return {u"\u2190", 0x1565C0};  // back
    case 2: return {u"\u2192", 0x1565C0};  // forward
    case 5: return {u"\u25CE", 0xC62828};  // capture
    case 6: return {u"\u2715", 0x6D4C41};  // delete rows
    case 10: return {u"\u232B", 0x6D4C41}; // clear grid
    case 11: return {u"\u21BB", 0x1565C0}; // refresh
    case 16: return {u"\u2709", 0x5E35B1}; // bug report
    case 17: return {u"\u25A4", 0xEF6C00}; // open template
    case 19: return {u"\u25A0", 0xC62828}; // stop
    case 20: return {u"CSV", 0x2E7D32};
    case 21: return {u"XLS", 0x1B5E20};
    case 22: return {u"\u2302", 0x00838F}; // home
    case 23: return {u"@", 0x757575};      // extras off
    case 24: return {u"@", 0x2E7D32};      // extras on
    case 25: return {u"\u25A8", 0x757575}; // images off
    case 26: return {u"\u25A3", 0x00838F}; // images on
    case 27: return {u"\u2261", 0x6D4C41}; // duplicates
    case 31: return {u"\u2605", 0xF9A825}; // bookmark
    case 32: return {u"\u21E7", 0x5E35B1}; // upgrade
    default: return {u"\u2022", 0x546E7A};
    }
}

QPixmap paint(int index, int size)
{
    const Glyph g = glyphFor(index);
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 5.0, size / 5.0);
    // The tile colours carry no alpha; fromRgb ignores it and makes them opaque.
    p.fillPath(tile, QColor::fromRgb(g.tile));
    p.setPen(Qt::white);
    const QString text = QString::fromUtf16(g.text);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // Longer texts get a smaller font to fit the tile: at size 32 "CSV" is 9 pixels high and a
    // single sign 20.
    font.setPixelSize(text.size() > 1 ? size * 9 / 32 : size * 20 / 32);
    p.setFont(font);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, text);
    return pm;
}

QIcon cached(int index, int size)
{
    static QHash<int, QIcon> cache;
    // Index 5 gives 5032 at size 32 and 5016 at size 16; keys stay distinct while sizes are below
    // 1000.
    const int key = index * 1000 + size;
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, QIcon(paint(index, size)));
    return *it;
}

} // namespace

QIcon Img32(int index)
{
    return cached(index, 32);
}

QIcon Img16(int index)
{
    return cached(index, 16);
}

} // namespace ImageLists
