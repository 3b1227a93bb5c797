/*
 * Checks TAeroButton and its TImageList in two ways. The layout and state rules are plain
 * functions, tested against tables of exact rectangles and flags. Painting is tested by rendering
 * a button into an image and looking for pixels of exact colours, with contentLayout() telling
 * where they should be. The test picture and palette use strong colours, so that a match can be
 * traced to the picture, the highlight or the shadow. The styled look and the classic look follow
 * different rules, so several tests run under both the fusion and the windows style.
 */
#include "viewer/AeroButtons.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

// Lets the enum be stored in a QTest column and fetched again. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TImagePos)

namespace {

// All four colours have alpha 0xFF, since render() yields opaque pixels and pixelsOf() compares
// the whole 32-bit value.
constexpr QRgb kKey = 0xFFFF00FF;   // the picture's background, top-left pixel
constexpr QRgb kMark = 0xFF00C000;  // the picture's visible square
constexpr QRgb kLight = 0xFFFF0000; // palette Light in the emboss test
constexpr QRgb kDark = 0xFF0000FF;  // palette Dark in the emboss test

// A 32 x 32 picture: key colour around a 16 x 16 square at (8, 8).
QPixmap markPicture()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor::fromRgb(kKey));
    QPainter p(&pixmap);
    // Covers columns and rows 8 to 23, which is 16 * 16 = 256 pixels; the painting tests expect
    // exactly that number.
    p.fillRect(8, 8, 16, 16, QColor::fromRgb(kMark));
    return pixmap;
}

QList<QPoint> pixelsOf(const QImage &image, QRgb colour, const QRect &area)
{
    QList<QPoint> found;
    // Clipping lets callers pass an area that reaches past the image without reading invalid
    // pixels. An empty area gives an empty list.
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (image.pixel(x, y) == colour)
                found.append(QPoint(x, y));
    return found;
}

QImage render(QWidget &widget)
{
    // grab() paints the widget without showing it, and RGB32 sets every alpha to 0xFF. Image and
    // widget coordinates agree only at a device pixel ratio of 1, which the pixel tests rely on.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Each test builds its own button, list and styles, so the tests share no state and their order
// does not matter.
class TestAeroButtons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout_data();
    void layout();
    void state_data();
    void state();
    void properties();
    void picturePresence_data();
    void picturePresence();
    void imageListTakesOnlyItsSize();
    void picturePixels_data();
    void picturePixels();
    void embossedDisabledCaption_data();
    void embossedDisabledCaption();
    void classicLook();
    void doubleClickIsSecondPress();
};

void TestAeroButtons::layout_data()
{
    QTest::addColumn<QRect>("content");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("caption");
    QTest::addColumn<TImagePos>("pos");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<bool>("rtl");
    QTest::addColumn<QRect>("expectedImage");
    QTest::addColumn<QRect>("expectedCaption");

    const QRect wide(0, 0, 200, 40);
    const QRect square(10, 10, 100, 100);
    // A default QSize is invalid (-1 by -1) and stands here for a missing picture or caption.
    const QSize pic(32, 32), cap(60, 14), none;
    // Wide: block of 32 + 4 + 60 = 96 starts at 52; picture 4 down, caption 13 down.
    QTest::newRow("left") << wide << pic << cap << ipLeft << 4 << false << QRect(52, 4, 32, 32)
                          << QRect(88, 13, 60, 14);
    // The same block of 96 from 52, caption first: the picture follows at 52 + 60 + 4 = 116.
    QTest::newRow("right") << wide << pic << cap << ipRight << 4 << false << QRect(116, 4, 32, 32)
                           << QRect(52, 13, 60, 14);
    // Square: block of 32 + 4 + 14 = 50 starts at 35; picture 44 in, caption 30 in.
    QTest::newRow("top") << square << pic << cap << ipTop << 4 << false << QRect(44, 35, 32, 32)
                         << QRect(30, 71, 60, 14);
    // Caption first at 35, then the picture at 35 + 14 + 4 = 53.
    QTest::newRow("bottom") << square << pic << cap << ipBottom << 4 << false << QRect(44, 53, 32, 32)
                            << QRect(30, 35, 60, 14);
    // The block grows to 32 + 10 + 60 = 102 and starts at (200 - 102) / 2 = 49; the caption
    // follows at 49 + 32 + 10 = 91.
    QTest::newRow("spacing 10") << wide << pic << cap << ipLeft << 10 << false << QRect(49, 4, 32, 32)
                                << QRect(91, 13, 60, 14);
    // Without a gap the block is 92 wide and starts at 54, so the picture touches the caption's
    // end at 54 + 60 = 114.
    QTest::newRow("spacing 0") << wide << pic << cap << ipRight << 0 << false << QRect(114, 4, 32, 32)
                               << QRect(54, 13, 60, 14);
    // With one part missing the spacing drops out and the caption is centred alone: (200 - 60) / 2
    // = 70.
    QTest::newRow("no picture left") << wide << none << cap << ipLeft << 4 << false << QRect()
                                     << QRect(70, 13, 60, 14);
    // The content starts at 10, 10, so the caption lands at 10 + (100 - 60) / 2 = 30 across and 10
    // + (100 - 14) / 2 = 53 down.
    QTest::newRow("no picture bottom")
        << square << none << cap << ipBottom << 4 << false << QRect() << QRect(30, 53, 60, 14);
    // The picture alone is centred at (200 - 32) / 2 = 84; a spacing of 30 would shift it if it
    // were counted.
    QTest::newRow("no caption right, spacing ignored")
        << wide << pic << none << ipRight << 30 << false << QRect(84, 4, 32, 32) << QRect();
    QTest::newRow("no caption top") << square << pic << none << ipTop << 4 << false << QRect(44, 44, 32, 32)
                                    << QRect();
    // Right-to-left swaps the two sides, so this row expects the rectangles of the "right" row and
    // the next one those of "left". Top and bottom have no side to swap.
    QTest::newRow("rtl left is right")
        << wide << pic << cap << ipLeft << 4 << true << QRect(116, 4, 32, 32) << QRect(52, 13, 60, 14);
    QTest::newRow("rtl right is left")
        << wide << pic << cap << ipRight << 4 << true << QRect(52, 4, 32, 32) << QRect(88, 13, 60, 14);
    QTest::newRow("rtl top unchanged")
        << square << pic << cap << ipTop << 4 << true << QRect(44, 35, 32, 32) << QRect(30, 71, 60, 14);
    // Both results must be null rectangles, not empty ones placed at the centre.
    QTest::newRow("nothing") << wide << none << none << ipLeft << 4 << false << QRect() << QRect();
}

void TestAeroButtons::layout()
{
    QFETCH(QRect, content);
    QFETCH(QSize, image);
    QFETCH(QSize, caption);
    QFETCH(TImagePos, pos);
    QFETCH(int, spacing);
    QFETCH(bool, rtl);
    QFETCH(QRect, expectedImage);
    QFETCH(QRect, expectedCaption);

    const TAeroLayout result =
        aeroButtonLayout(content, image, caption, pos, spacing, rtl ? Qt::RightToLeft : Qt::LeftToRight);
    QCOMPARE(result.image, expectedImage);
    QCOMPARE(result.caption, expectedCaption);
}

void TestAeroButtons::state_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("hot");
    QTest::addColumn<bool>("defaulted");
    QTest::addColumn<TAeroState>("expected");

    // Each row leaves the flags of lower rank set, so that the order of precedence is tested and
    // not just single flags.
    QTest::newRow("disabled wins") << false << true << true << true << TAeroState::Disabled;
    QTest::newRow("pressed over hot") << true << true << true << true << TAeroState::Pressed;
    QTest::newRow("hot over default") << true << false << true << true << TAeroState::Hot;
    QTest::newRow("defaulted") << true << false << false << true << TAeroState::Defaulted;
    QTest::newRow("normal") << true << false << false << false << TAeroState::Normal;
}

void TestAeroButtons::state()
{
    QFETCH(bool, enabled);
    QFETCH(bool, pressed);
    QFETCH(bool, hot);
    QFETCH(bool, defaulted);
    QFETCH(TAeroState, expected);
    QCOMPARE(aeroButtonState(enabled, pressed, hot, defaulted), expected);
}

void TestAeroButtons::properties()
{
    TAeroButton button;
    // An index of -1 means no picture, so a new button shows its caption only.
    QCOMPARE(button.ImageIndex(), -1);
    QCOMPARE(button.ImagePos(), ipLeft);
    QCOMPARE(button.Spacing(), 4);
    QVERIFY(button.Images() == nullptr);

    // The top byte holds the major number and has to agree with the leading 1 of the version text.
    QCOMPARE(TAeroButton::GetVersionNr() >> 24, 1u);
    QCOMPARE(button.Version(), QStringLiteral("1.0.0.0"));
    // Setting the property reports success but changes nothing: the version can be written to, yet
    // keeps its value.
    QVERIFY(button.setProperty("Version", QStringLiteral("9.9.9.9")));
    QCOMPARE(button.property("Version").toString(), QStringLiteral("1.0.0.0"));
}

void TestAeroButtons::picturePresence_data()
{
    QTest::addColumn<bool>("withList");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("expected");

    // The list holds two pictures, so 0 and 1 are the only valid indexes; the other rows probe
    // just outside that range and the missing list.
    QTest::newRow("no list") << false << 0 << false;
    QTest::newRow("default index") << true << -1 << false;
    QTest::newRow("first") << true << 0 << true;
    QTest::newRow("last") << true << 1 << true;
    QTest::newRow("one past the end") << true << 2 << false;
    QTest::newRow("negative") << true << -2 << false;
}

void TestAeroButtons::picturePresence()
{
    QFETCH(bool, withList);
    QFETCH(int, index);
    QFETCH(bool, expected);

    // Declared before the button, so it is destroyed after it and the button never points at a
    // dead list.
    TImageList list(32, 32);
    list.Add(markPicture());
    list.Add(markPicture());
    TAeroButton button;
    button.resize(150, 40);
    button.setText(QStringLiteral("Caption"));
    if (withList)
        button.setImages(&list);
    button.setImageIndex(index);
    QCOMPARE(button.hasPicture(), expected);
    QCOMPARE(!button.contentLayout().image.isEmpty(), expected);
    // The third view of the same fact: the flag, the layout and the painted pixels have to agree.
    QCOMPARE(pixelsOf(render(button), kMark, button.rect()).isEmpty(), !expected);
}

void TestAeroButtons::imageListTakesOnlyItsSize()
{
    TImageList list(32, 32);
    QSignalSpy changed(&list, &TImageList::changed);
    // A picture of the wrong size and a null one are both refused with -1. They use up no index
    // and send no signal, so the valid picture gets index 0 and the spy counts a single change.
    QCOMPARE(list.Add(QPixmap(16, 16)), -1);
    QCOMPARE(list.Add(QPixmap()), -1);
    QCOMPARE(list.Add(markPicture()), 0);
    QCOMPARE(list.Count(), 1);
    QCOMPARE(changed.count(), 1);
    // Asking past the end gives a null image instead of failing.
    QVERIFY(list.image(1).isNull());
}

void TestAeroButtons::picturePixels_data()
{
    QTest::addColumn<QString>("styleName");
    QTest::addColumn<TImagePos>("pos");
    QTest::addColumn<bool>("rtl");

    QTest::newRow("fusion left") << "fusion" << ipLeft << false;
    QTest::newRow("fusion right") << "fusion" << ipRight << false;
    QTest::newRow("fusion left rtl") << "fusion" << ipLeft << true;
    QTest::newRow("fusion top") << "fusion" << ipTop << false;
    // The classic look is asked for the right side on purpose; the test expects the picture on the
    // left all the same.
    QTest::newRow("classic right") << "windows" << ipRight << false;
}

// The picture lands where the layout puts it, its key colour left out.
void TestAeroButtons::picturePixels()
{
    QFETCH(QString, styleName);
    QFETCH(TImagePos, pos);
    QFETCH(bool, rtl);

    // setStyle() does not take ownership, so the style is declared before the button and outlives
    // it.
    std::unique_ptr<QStyle> style(QStyleFactory::create(styleName));
    TImageList list(32, 32);
    list.Add(markPicture());
    TAeroButton button;
    button.setStyle(style.get());
    button.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // A height of 44 holds the 32-pixel picture beside the caption but not picture, gap and
    // caption stacked, so the top position gets 80.
    button.resize(180, pos == ipTop ? 80 : 44);
    button.setText(QStringLiteral("Start Page"));
    button.setImages(&list);
    button.setImageIndex(0);
    button.setImagePos(pos);

    const TAeroLayout layout = button.contentLayout();
    const QImage image = render(button);
    QCOMPARE(pixelsOf(image, kMark, image.rect()).size(), 16 * 16);
    // Shrinking the 32 x 32 rectangle by 8 on each side leaves the marked square. Finding 256
    // pixels both here and in the whole image shows that the picture was drawn once, in place and
    // unscaled.
    QCOMPARE(pixelsOf(image, kMark, layout.image.adjusted(8, 8, -8, -8)).size(), 16 * 16);
    QVERIFY(pixelsOf(image, kKey, image.rect()).isEmpty());

    // Which side of the caption the picture is on, as the user sees it.
    const bool pictureRight = layout.image.left() > layout.caption.right();
    const bool pictureLeft = layout.image.right() < layout.caption.left();
    if (styleName == QLatin1String("windows")) {
        QVERIFY(pictureLeft);
    } else if (pos == ipTop) {
        QVERIFY(layout.image.bottom() < layout.caption.top());
    } else {
        // The comparison with rtl acts as an exclusive or: ipLeft in a right-to-left button gives
        // false != true, so the picture is expected on the right.
        QCOMPARE(pictureRight, (pos == ipRight) != rtl);
        QCOMPARE(pictureLeft, (pos == ipLeft) != rtl);
    }
}

void TestAeroButtons::embossedDisabledCaption_data()
{
    QTest::addColumn<QString>("styleName");
    QTest::newRow("styled") << "fusion";
    QTest::newRow("classic") << "windows";
}

// Disabled: the caption in the shadow colour over a copy in the highlight
// colour one pixel down and right. Enabled: neither colour in the caption.
void TestAeroButtons::embossedDisabledCaption()
{
    QFETCH(QString, styleName);

    std::unique_ptr<QStyle> style(QStyleFactory::create(styleName));
    TAeroButton button;
    button.setStyle(style.get());
    QPalette pal = button.palette();
    // Light and Dark get colours that should not otherwise occur in the caption area, so any such
    // pixel there comes from the embossing.
    pal.setColor(QPalette::Light, QColor::fromRgb(kLight));
    pal.setColor(QPalette::Dark, QColor::fromRgb(kDark));
    pal.setColor(QPalette::ButtonText, Qt::black);
    button.setPalette(pal);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    // Antialiasing would blend the glyph edges into in-between colours, which the exact comparison
    // would miss.
    font.setStyleStrategy(QFont::NoAntialias);
    button.setFont(font);
    button.setText(QStringLiteral("Feedback"));
    button.resize(160, 40);

    const QRect caption = button.contentLayout().caption;
    // One pixel more to the right and below, to take in the highlight copy, which is shifted by
    // that much.
    const QRect area = caption.adjusted(0, 0, 1, 1);
    QImage image = render(button);
    QVERIFY(pixelsOf(image, kLight, area).isEmpty());
    QVERIFY(pixelsOf(image, kDark, area).isEmpty());
    QVERIFY(!pixelsOf(image, 0xFF000000, caption).isEmpty());

    button.setEnabled(false);
    image = render(button);
    const QList<QPoint> dark = pixelsOf(image, kDark, area);
    const QList<QPoint> light = pixelsOf(image, kLight, area);
    // The limits only ensure that real text was drawn. The highlight's is lower because the shadow
    // copy hides part of it.
    QVERIFY(dark.size() > 20);
    QVERIFY(light.size() > 10);
    QVERIFY(pixelsOf(image, 0xFF000000, caption).isEmpty());
    // Every highlight pixel must have a shadow pixel up and left of it, unless that neighbour
    // falls outside the caption rectangle.
    for (const QPoint &p : light)
        QVERIFY2(
            image.pixel(p - QPoint(1, 1)) == kDark || !caption.contains(p - QPoint(1, 1)),
            qPrintable(QStringLiteral("highlight pixel at %1,%2 without its shadow").arg(p.x()).arg(p.y())));
    // Every shadow pixel has its highlight twin unless the shadow covers it.
    for (const QPoint &p : dark) {
        const QPoint twin = p + QPoint(1, 1);
        QVERIFY(image.pixel(twin) == kLight || image.pixel(twin) == kDark);
    }
}

void TestAeroButtons::classicLook()
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("fusion")));
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("windows")));
    TImageList list(32, 32);
    list.Add(markPicture());
    TAeroButton button;
    button.setImages(&list);
    button.setImageIndex(0);
    button.setText(QStringLiteral("Start Page"));
    // Position and spacing are set to differ from the classic look's fixed left side and 4 pixels,
    // so that the second half can tell whether they are ignored.
    button.setImagePos(ipBottom);
    button.setSpacing(20);
    button.resize(195, 60);

    button.setStyle(fusion.get());
    QVERIFY(button.styledMode());
    TAeroLayout up = button.contentLayout();
    QVERIFY(up.image.top() >= up.caption.bottom() + 20);
    button.setDown(true);
    QCOMPARE(button.contentLayout().image, up.image); // styled: content stays put while pressed
    button.setDown(false);

    button.setStyle(windows.get());
    QVERIFY(!button.styledMode());
    up = button.contentLayout();
    // Picture left of the caption at 4 pixels whatever ImagePos and Spacing say.
    QCOMPARE(up.caption.left() - up.image.right() - 1, 4);
    QCOMPARE(up.image.center().y(), up.caption.center().y());
    button.setDown(true);
    const TAeroLayout down = button.contentLayout();
    // Pressed, the classic look moves the whole content one pixel right and down, unlike the
    // styled look above.
    QCOMPARE(down.image, up.image.translated(1, 1));
    QCOMPARE(down.caption, up.caption.translated(1, 1));
    const QImage image = render(button);
    QCOMPARE(pixelsOf(image, kMark, down.image.adjusted(8, 8, -8, -8)).size(), 16 * 16);
    // Pressed: a one-pixel rectangle in the shadow colour instead of the raised edge.
    const QRgb dark = button.palette().color(QPalette::Dark).rgb();
    // The button is 195 wide, so its last column is 194. The three points lie mid-edge on the
    // left, right and top, away from the corners.
    QCOMPARE(image.pixel(0, 30), dark);
    QCOMPARE(image.pixel(194, 30), dark);
    QCOMPARE(image.pixel(100, 0), dark);
}

void TestAeroButtons::doubleClickIsSecondPress()
{
    TAeroButton button;
    button.resize(100, 30);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    const QPointF at(50, 15);
    auto send = [&](QEvent::Type type) {
        // The buttons argument holds the state after the event, so a release reports none held
        // while a press reports the left one.
        QMouseEvent event(type, at, button.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&button, &event);
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    // Qt sends the second press of a double click as this event and not as another press. The
    // button has to go down for it, or the release that follows would not count as a click.
    send(QEvent::MouseButtonDblClick);
    QVERIFY(button.isDown());
    send(QEvent::MouseButtonRelease);
    // One click for each press and release pair; a button that ignored the double-click event
    // would stop at 1.
    QCOMPARE(clicked.count(), 2);
}

// Creates a full QApplication, which widgets and pixmaps need. That is why the pictures are made
// inside the tests and not as global constants.
QTEST_MAIN(TestAeroButtons)
#include "tst_aerobuttons.moc"
