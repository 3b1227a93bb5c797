/*
 * Implements a push button that paints a picture from a shared image list together with its
 * caption, either through the current style or in a hand-drawn classic look. Setters store a value
 * and then ask for a new layout and a repaint. Painting goes from paintEvent to drawStyled or
 * drawClassic, and both place their content through contentLayout and draw it through drawContent.
 * The geometry and the choice of state sit in two free functions that depend on their arguments
 * alone. Measuring and drawing share textFlags, so a caption is drawn with the same wrapping it
 * was measured with.
 */
#include "viewer/AeroButtons.h"

#include <qdrawutil.h>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

TImageList::TImageList(int width, int height, QObject *parent) : QObject(parent), m_size(width, height) {}

int TImageList::Add(const QPixmap &picture)
{
    // Sizes are compared in device-independent pixels: a 64x64 pixmap with a pixel ratio of 2
    // counts as 32x32 and fits a 32x32 list.
    if (picture.isNull() || picture.deviceIndependentSize().toSize() != m_size)
        return -1;
    m_images.append(picture);
    // Buttons showing this list respond by updating their geometry, because an index that was out
    // of range may now have a picture.
    Q_EMIT changed();
    return Count() - 1;
}

QPixmap TImageList::image(int index) const
{
    return index >= 0 && index < Count() ? m_images.at(index) : QPixmap();
}

TAeroLayout aeroButtonLayout(const QRect &content, const QSize &imageSize, const QSize &captionSize,
                             TImagePos pos, int spacing, Qt::LayoutDirection direction)
{
    const bool hasImage = !imageSize.isEmpty();
    const bool hasCaption = !captionSize.isEmpty();
    // A default QSize is -1 by -1, so a missing part is set to zero here. Otherwise it would shift
    // the centring sums below.
    const QSize image = hasImage ? imageSize : QSize(0, 0);
    const QSize caption = hasCaption ? captionSize : QSize(0, 0);
    const int gap = hasImage && hasCaption ? spacing : 0;

    // Only left and right are mirrored; top and bottom do not depend on the reading direction.
    if (direction == Qt::RightToLeft) {
        if (pos == ipLeft)
            pos = ipRight;
        else if (pos == ipRight)
            pos = ipLeft;
    }

    QPoint imageAt, captionAt;
    if (pos == ipLeft || pos == ipRight) {
        // With content 100 wide from 0, picture 16, caption 40 and spacing 4, the block is 60 wide
        // and starts at 20. ipLeft puts the picture at 20 and the caption at 40; ipRight puts the
        // caption at 20 and the picture at 64. A block wider than the content gets a start left of
        // it and sticks out on both sides.
        const int left = content.left() + (content.width() - (image.width() + gap + caption.width())) / 2;
        imageAt.setX(pos == ipLeft ? left : left + caption.width() + gap);
        captionAt.setX(pos == ipLeft ? left + image.width() + gap : left);
        imageAt.setY(content.top() + (content.height() - image.height()) / 2);
        captionAt.setY(content.top() + (content.height() - caption.height()) / 2);
    } else {
        const int top = content.top() + (content.height() - (image.height() + gap + caption.height())) / 2;
        imageAt.setY(pos == ipTop ? top : top + caption.height() + gap);
        captionAt.setY(pos == ipTop ? top + image.height() + gap : top);
        imageAt.setX(content.left() + (content.width() - image.width()) / 2);
        captionAt.setX(content.left() + (content.width() - caption.width()) / 2);
    }

    // A missing part keeps its default, empty rectangle, which drawContent takes as the sign to
    // skip it.
    TAeroLayout layout;
    if (hasImage)
        layout.image = QRect(imageAt, image);
    if (hasCaption)
        layout.caption = QRect(captionAt, caption);
    return layout;
}

TAeroState aeroButtonState(bool enabled, bool pressed, bool hot, bool defaulted)
{
    // The first match wins, so a button that is both pressed and under the mouse is Pressed, and a
    // disabled one is Disabled whatever else holds.
    if (!enabled)
        return TAeroState::Disabled;
    if (pressed)
        return TAeroState::Pressed;
    if (hot)
        return TAeroState::Hot;
    if (defaulted)
        return TAeroState::Defaulted;
    return TAeroState::Normal;
}

namespace {

// The picture with every pixel of its top-left pixel's colour made transparent,
// the way classic image lists mark their background.
QPixmap keyedPicture(const QPixmap &picture)
{
    // ARGB32 is not premultiplied and holds one QRgb per pixel, which is what the direct
    // comparison and the scan line cast below rely on. The size is in device pixels, and the
    // copied pixel ratio makes the picture cover the whole image.
    QImage image(picture.size(), QImage::Format_ARGB32);
    image.setDevicePixelRatio(picture.devicePixelRatio());
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read and changed.
        QPainter copy(&image);
        copy.drawPixmap(0, 0, picture);
    }
    // There must be at least one pixel here; drawContent calls this only for a non-empty picture
    // area. The match is exact, alpha included, so blended edge pixels of a slightly different
    // colour stay. A picture whose corner is already fully transparent looks the same afterwards.
    const QRgb key = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == key)
                line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return QPixmap::fromImage(image);
}

} // namespace

TAeroButton::TAeroButton(QWidget *parent) : QPushButton(parent)
{
    // Hot tracking: the style is told about the mouse, and enter/leave repaint.
    setAttribute(Qt::WA_Hover);
}

void TAeroButton::setImages(TImageList *images)
{
    if (m_images == images)
        return;
    // Drops the connection to the previous list, whose changes would otherwise still trigger
    // updates here.
    if (m_images)
        disconnect(m_images, nullptr, this, nullptr);
    // The list is not owned. The QPointer turns null when the list is destroyed, and hasPicture
    // then returns false.
    m_images = images;
    if (m_images)
        connect(m_images, &TImageList::changed, this, [this] {
            updateGeometry();
            update();
        });
    updateGeometry();
    update();
}

void TAeroButton::setImageIndex(int index)
{
    if (m_imageIndex == index)
        return;
    m_imageIndex = index;
    updateGeometry();
    update();
}

void TAeroButton::setImagePos(TImagePos pos)
{
    if (m_imagePos == pos)
        return;
    m_imagePos = pos;
    updateGeometry();
    update();
}

void TAeroButton::setSpacing(int spacing)
{
    if (m_spacing == spacing)
        return;
    m_spacing = spacing;
    updateGeometry();
    update();
}

void TAeroButton::setWordWrap(bool wrap)
{
    if (m_wordWrap == wrap)
        return;
    m_wordWrap = wrap;
    updateGeometry();
    update();
}

quint32 TAeroButton::GetVersionNr()
{
    return 0x01000000u;
}

QString TAeroButton::Version() const
{
    const quint32 nr = GetVersionNr();
    return QStringLiteral("%1.%2.%3.%4")
        .arg((nr >> 24) & 0xFF)
        .arg((nr >> 16) & 0xFF)
        .arg((nr >> 8) & 0xFF)
        .arg(nr & 0xFF);
}

bool TAeroButton::styledMode() const
{
    return style()->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) != 0;
}

bool TAeroButton::hasPicture() const
{
    return m_images && m_imageIndex >= 0 && m_imageIndex < m_images->Count();
}

int TAeroButton::textFlags() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    int flags = Qt::AlignCenter;
    // The style decides whether the shortcut letter is underlined. With either flag the "&" that
    // marks it is not drawn.
    flags |= style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this) ? Qt::TextShowMnemonic
                                                                             : Qt::TextHideMnemonic;
    if (m_wordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

QRect TAeroButton::contentRect(const QStyleOptionButton &option) const
{
    if (styledMode())
        return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // Inside the default frame and the raised edge.
    return rect().adjusted(3, 3, -3, -3);
}

QSize TAeroButton::captionSize(const QRect &content) const
{
    if (text().isEmpty())
        return QSize();
    // A picture beside the caption takes its width and the gap away from the text: content 100
    // wide with a 32 wide picture and a gap of 4 leaves 64. With the picture above or below, the
    // text has the full width.
    int width = content.width();
    const bool beside = !styledMode() || m_imagePos == ipLeft || m_imagePos == ipRight;
    if (hasPicture() && beside)
        width -= m_images->Width() + (styledMode() ? m_spacing : 4);
    // At least one pixel each way keeps the rectangle valid when the picture takes up all the
    // room.
    const QRect bounds(0, 0, qMax(1, width), qMax(1, content.height()));
    return fontMetrics().boundingRect(bounds, textFlags(), text()).size();
}

TAeroLayout TAeroButton::contentLayout() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect content = contentRect(option);
    const QSize picture = hasPicture() ? m_images->size() : QSize();
    if (styledMode())
        return aeroButtonLayout(content, picture, captionSize(content), m_imagePos, m_spacing,
                                layoutDirection());
    // The classic look knows one arrangement only.
    TAeroLayout layout = aeroButtonLayout(content, picture, captionSize(content), ipLeft, 4, Qt::LeftToRight);
    // The classic look shows a press by moving the content one pixel down and right. An empty
    // rectangle stays empty when moved.
    if (isDown()) {
        layout.image.translate(1, 1);
        layout.caption.translate(1, 1);
    }
    return layout;
}

QSize TAeroButton::sizeHint() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QSize picture = hasPicture() ? m_images->size() : QSize(0, 0);
    // The hint measures the caption unwrapped, even with word wrap on. Wrapping happens only in
    // captionSize, once the real width is known.
    const QSize caption = text().isEmpty() ? QSize(0, 0) : fontMetrics().size(Qt::TextShowMnemonic, text());
    const int gap = picture.isEmpty() || caption.isEmpty() ? 0 : (styledMode() ? m_spacing : 4);
    QSize block;
    // A 32x32 picture, a 50x14 caption and a gap of 4 give 86x32 side by side and 50x50 stacked.
    // The arrangement must agree with contentLayout, where the classic look is always side by
    // side.
    if (!styledMode() || m_imagePos == ipLeft || m_imagePos == ipRight)
        block = QSize(picture.width() + gap + caption.width(), qMax(picture.height(), caption.height()));
    else
        block = QSize(qMax(picture.width(), caption.width()), picture.height() + gap + caption.height());
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, block, this);
}

void TAeroButton::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    // The buffer is allocated in device pixels, so a 100x30 button at ratio 2 gets 200x60, while
    // drawing still uses the button's own coordinates.
    QPixmap buffer(size() * ratio);
    buffer.setDevicePixelRatio(ratio);
    buffer.fill(Qt::transparent);
    {
        QPainter painter(&buffer);
        if (styledMode()) {
            QStyleOptionButton option;
            initStyleOption(&option);
            drawStyled(painter, option);
        } else {
            drawClassic(painter);
        }
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

void TAeroButton::drawStyled(QPainter &painter, QStyleOptionButton &option)
{
    // The buffer starts transparent, so the parent's background shows behind
    // the style's panel.
    option.text.clear();
    // The style draws only the bevel. Text and icon are removed from the option because
    // drawContent paints the caption and the list's picture itself.
    option.icon = QIcon();
    // These bits are cleared first so that the switch below sets only those of the one chosen
    // state, whatever initStyleOption put in.
    option.state &= ~(QStyle::State_Sunken | QStyle::State_On | QStyle::State_MouseOver |
                      QStyle::State_HasFocus | QStyle::State_Raised);
    option.features &= ~QStyleOptionButton::DefaultButton;
    // Keyboard focus counts as defaulted, so a focused button gets the default look even when it
    // is not the default button.
    switch (aeroButtonState(isEnabled(), isDown(), m_hot, isDefault() || hasFocus())) {
    case TAeroState::Disabled:
        option.state &= ~QStyle::State_Enabled;
        break;
    case TAeroState::Pressed:
        option.state |= QStyle::State_Sunken;
        break;
    case TAeroState::Hot:
        option.state |= QStyle::State_MouseOver | QStyle::State_Raised;
        break;
    case TAeroState::Defaulted:
        option.features |= QStyleOptionButton::DefaultButton;
        option.state |= QStyle::State_Raised;
        if (hasFocus())
            option.state |= QStyle::State_HasFocus;
        break;
    case TAeroState::Normal:
        option.state |= QStyle::State_Raised;
        break;
    }
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);

    drawContent(painter, contentLayout());

    if (isDefault() && hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void TAeroButton::drawClassic(QPainter &painter)
{
    const QPalette &pal = palette();
    QRect r = rect();
    painter.fillRect(r, pal.button());
    if (isDefault() || hasFocus()) {
        painter.setPen(pal.color(QPalette::Shadow));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size, hence the -1
        // to stay inside the button.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        // The edge drawn next moves inside the frame instead of painting over it.
        r.adjust(1, 1, -1, -1);
    }
    if (isDown()) {
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    } else {
        qDrawWinButton(&painter, r, pal, false, &pal.button());
    }

    drawContent(painter, contentLayout());

    if (isDefault() && hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(4, 4, -4, -4);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void TAeroButton::drawContent(QPainter &painter, const TAeroLayout &layout)
{
    // contentLayout gives a non-empty picture area only when hasPicture holds, so m_images can be
    // used here without another check.
    if (!layout.image.isEmpty())
        painter.drawPixmap(layout.image.topLeft(), keyedPicture(m_images->image(m_imageIndex)));
    if (layout.caption.isEmpty())
        return;
    painter.setFont(font());
    const int flags = textFlags();
    if (isEnabled()) {
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(layout.caption, flags, text());
        return;
    }
    // The disabled caption is drawn twice for an engraved look: a light copy one pixel down and
    // right, then the dark text over it. The order matters, since the light copy would otherwise
    // cover the dark one.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawText(layout.caption.translated(1, 1), flags, text());
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawText(layout.caption, flags, text());
}

void TAeroButton::enterEvent(QEnterEvent *event)
{
    // aeroButtonState takes its hot input from this flag, so it is set before the repaint is
    // requested.
    m_hot = true;
    update();
    QPushButton::enterEvent(event);
}

void TAeroButton::leaveEvent(QEvent *event)
{
    m_hot = false;
    update();
    QPushButton::leaveEvent(event);
}

void TAeroButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A quick second click is a click of its own, not lost to the double click.
    mousePressEvent(event);
}
