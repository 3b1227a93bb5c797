/*
 * Feeds the same text and the same input to an UpperCaseMemo and to a QPlainTextEdit, then
 * compares what they hold, draw, select and copy. Pair builds both at one size; its setText gives
 * the editor the text already in capitals and the memo the text as it came, so the memo has to do
 * the converting itself. Apart from a few fixed counts and texts, the expected values are read
 * from the editor at run time, which keeps the cases free of the font and style in use. Pictures
 * are taken through shown, which lets waiting events run first.
 */
#include "window/controls/UpperCaseMemo.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

// The progress memo must read, look and answer the mouse and keys as a
// read-only plain-text editor without word wrap given the upper-cased text;
// such an editor stands beside it in every case.
class TestUpperCaseMemo : public QObject
{
    Q_OBJECT

    struct Pair
    {
        // Both widgets get the same size and are shown before a text arrives, so their viewports
        // and scroll bar ranges start from the same geometry.
        Pair(const QSize &size)
        {
            editor.setReadOnly(true);
            editor.setLineWrapMode(QPlainTextEdit::NoWrap);
            // The casts give both list elements one pointer type; a braced list of two different
            // widget types could not be deduced in a range-based for.
            for (QAbstractScrollArea *area : {static_cast<QAbstractScrollArea *>(&editor),
                                              static_cast<QAbstractScrollArea *>(&memo)}) {
                area->resize(size);
                area->show();
            }
        }
        void setText(const QString &text)
        {
            // Only the editor is handed capitals. A memo that failed to convert would differ from
            // it in text and picture alike.
            editor.setPlainText(text.toUpper());
            memo.setText(text);
        }
        QPlainTextEdit editor;
        UpperCaseMemo memo{QStringLiteral("mmIndic")};
    };

    static QString recordText(int count)
    {
        // Each record ends in CR LF, the last one too, so count records make count + 1 lines. The
        // run of w's is (i % 5) * 9 long, that is 0, 9, 18, 27, 36 and then 0 again, which gives
        // lines of different widths to scroll sideways.
        QString text;
        for (int i = 0; i < count; ++i)
            text += QStringLiteral("Record %1\tMain Street %2\t555-%3\t%4\r\n")
                        .arg(i)
                        .arg(i * 7)
                        .arg(i * 13)
                        .arg(QString(i % 5 * 9, u'w'));
        return text;
    }

    static QImage shown(QWidget *widget)
    {
        // Pending show, layout and scroll events are handled first; a picture taken before them
        // could show an older state of the widget.
        QCoreApplication::processEvents();
        return widget->grab().toImage();
    }

private Q_SLOTS:
    void readsAsTheEditor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("one line") << QStringLiteral("Quillon Wishes you a great day... B-}");
        QTest::newRow("records, CR LF after each") << QStringLiteral("Smith\tMain St\t555\r\nJones\tHigh St\t556\r\n");
        QTest::newRow("lone CR and LF, CR CR LF") << QStringLiteral("a\rb\nc\r\r\nd");
        QTest::newRow("only line breaks") << QStringLiteral("\n\n\r\n");
        // In its plain text the editor gives U+2028 and U+2029 back as line feeds and U+00A0 as an
        // ordinary space, and the memo has to do the same.
        QTest::newRow("separators, frame marks, no-break space")
            << QString::fromUtf16(u"x\u2028y\u2029z\u00a0w\ufdd0q\ufdd1r");
        // Capitals can be longer than the letter they come from: U+00DF becomes SS, so the first
        // word grows from 6 to 7 characters, and the single U+FB01 becomes FI. An index into the
        // given text therefore need not fit the shown text.
        QTest::newRow("case that changes length") << QString::fromUtf16(u"Stra\u00dfe \u0131 \u01c5 \ufb01");
        // U+10428 takes two UTF-16 units, so converting one unit at a time would leave it as it
        // is.
        QTest::newRow("runs of other scripts between ASCII")
            << QString::fromUtf16(u"a\u00dfb\u00a0\u00df\u2028\ufb01x \U00010428\U00010429 \u03c3\u03c2 \u00b5\u0301\r\u00e9");
        QTest::newRow("control characters") << QString::fromUtf16(u"a\u0000b\u000bc\u000cd\u0085e\u001f");
        QTest::newRow("field separator kept") << QString::fromUtf16(u"Mixed case \u00a4 text");
    }

    void readsAsTheEditor()
    {
        QFETCH(QString, text);
        Pair pair(QSize(300, 77));
        pair.setText(text);
        QCOMPARE(pair.memo.text(), pair.editor.toPlainText());
        // The given text stays available beside the shown one, with its own case and its own line
        // breaks.
        QCOMPARE(pair.memo.givenText(), text);
    }

    void drawsAsTheEditor_data()
    {
        // scrollTo is a value of the vertical scroll bar, which counts lines in the editor. 1000
        // lies beyond the 41 lines that 40 records make, and the bar cuts it to its maximum, so it
        // means the bottom whatever the font height.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("scrollTo");
        QTest::newRow("memo, top") << QSize(600, 77) << 40 << 0;
        QTest::newRow("memo, one line down") << QSize(600, 77) << 40 << 1;
        QTest::newRow("memo, bottom") << QSize(600, 77) << 40 << 1000;
        QTest::newRow("narrow, further down") << QSize(250, 77) << 40 << 7;
        QTest::newRow("tall, all fit") << QSize(600, 400) << 5 << 0;
        QTest::newRow("tall, bottom") << QSize(600, 300) << 40 << 1000;
    }

    void drawsAsTheEditor()
    {
        QFETCH(QSize, size);
        QFETCH(int, records);
        QFETCH(int, scrollTo);
        Pair pair(size);
        pair.setText(recordText(records));
        // Both as they stand after the text came in, then scrolled.
        QCOMPARE(shown(&pair.memo), shown(&pair.editor));
        pair.editor.verticalScrollBar()->setValue(scrollTo);
        pair.memo.verticalScrollBar()->setValue(scrollTo);
        // Range and page step are compared apart from the picture, since they also decide how far
        // a page key or a click beside the slider goes.
        QCOMPARE(pair.memo.verticalScrollBar()->maximum(), pair.editor.verticalScrollBar()->maximum());
        QCOMPARE(pair.memo.verticalScrollBar()->pageStep(), pair.editor.verticalScrollBar()->pageStep());
        QCOMPARE(pair.memo.horizontalScrollBar()->maximum(), pair.editor.horizontalScrollBar()->maximum());
        QCOMPARE(shown(&pair.memo), shown(&pair.editor));
        // The next text, scrolled sideways before it comes.
        pair.editor.horizontalScrollBar()->setValue(40);
        pair.memo.horizontalScrollBar()->setValue(40);
        // mid(9) cuts "Record 0" and its tab, so the new text begins with "Main Street 0" and
        // differs from the old one in its first line as well as in length. What becomes of the old
        // scroll position is left to the editor to say.
        pair.setText(recordText(records + 3).mid(9));
        QCOMPARE(pair.memo.verticalScrollBar()->value(), pair.editor.verticalScrollBar()->value());
        QCOMPARE(pair.memo.horizontalScrollBar()->value(), pair.editor.horizontalScrollBar()->value());
        QCOMPARE(shown(&pair.memo), shown(&pair.editor));
    }

    void scrollsByKeyAsTheEditor_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::newRow("down, page down") << QList<int>{Qt::Key_Down, Qt::Key_PageDown};
        QTest::newRow("end, up") << QList<int>{Qt::Key_End, Qt::Key_Up};
        QTest::newRow("space twice, home") << QList<int>{Qt::Key_Space, Qt::Key_Space, Qt::Key_Home};
        QTest::newRow("right, right") << QList<int>{Qt::Key_Right, Qt::Key_Right};
        QTest::newRow("page down twice, page up") << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp};
        QTest::newRow("down twice, page down, page up twice")
            << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_PageUp};
        // Presses that come after the bottom is reached must leave the value where it is.
        QTest::newRow("page down to the end") << QList<int>(12, Qt::Key_PageDown);
    }

    void scrollsByKeyAsTheEditor()
    {
        QFETCH(QList<int>, keys);
        Pair pair(QSize(250, 77));
        pair.setText(recordText(30));
        // Keys go to the scroll area itself, whereas the mouse cases aim at the viewport, where a
        // QAbstractScrollArea receives its mouse events.
        for (QWidget *widget : {static_cast<QWidget *>(&pair.editor), static_cast<QWidget *>(&pair.memo)})
            for (int key : keys)
                QTest::keyClick(widget, Qt::Key(key));
        QCOMPARE(pair.memo.verticalScrollBar()->value(), pair.editor.verticalScrollBar()->value());
        QCOMPARE(pair.memo.horizontalScrollBar()->value(), pair.editor.horizontalScrollBar()->value());
        QCOMPARE(shown(&pair.memo), shown(&pair.editor));
    }

    // A drag from one line into another, a double click on a word, select
    // all: the same text selected, drawn and copied.
    void selectsAndCopiesAsTheEditor()
    {
        Pair pair(QSize(600, 120));
        pair.setText(recordText(12));
        const auto both = [&](const std::function<void(QWidget *)> &act) {
            act(pair.editor.viewport());
            act(pair.memo.viewport());
        };
        // QTextCursor parts the lines of a selection with U+2029; these become line feeds here to
        // match the memo's way of giving its selection.
        const auto editorSelection = [&] {
            return pair.editor.textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n');
        };
        // The clipboard is emptied first, so a widget that copies nothing yields an empty text
        // instead of what the other one left there.
        const auto copied = [&](QWidget *widget) {
            QGuiApplication::clipboard()->clear();
            QTest::keyClick(widget, Qt::Key_C, Qt::ControlModifier);
            return QGuiApplication::clipboard()->text();
        };

        both([](QWidget *viewport) {
            QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(30, 10));
            QTest::mouseMove(viewport, QPoint(80, 45));
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(80, 45));
        });
        // Makes certain that the drag reached another line; within a single line the comparisons
        // below would prove much less.
        QVERIFY(editorSelection().contains(u'\n'));
        QCOMPARE(pair.memo.selectedText(), editorSelection());
        QCOMPARE(shown(&pair.memo), shown(&pair.editor));
        QCOMPARE(copied(&pair.memo), copied(&pair.editor));

        both([](QWidget *viewport) { QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(120, 10)); });
        QCOMPARE(pair.memo.selectedText(), editorSelection());
        // Two empty selections would be equal too, so the double click must have selected
        // something.
        QVERIFY(!pair.memo.selectedText().isEmpty());

        for (QWidget *widget : {static_cast<QWidget *>(&pair.editor), static_cast<QWidget *>(&pair.memo)})
            QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
        // text() is in capitals, so the copy holds what is shown and not what was given.
        QCOMPARE(copied(&pair.memo), pair.memo.text());
        QCOMPARE(copied(&pair.memo), copied(&pair.editor));

        // A new text drops the selection.
        pair.memo.setText(QStringLiteral("next"));
        QCOMPARE(pair.memo.selectedText(), QString());
    }

    void leftClickSaysClicked_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("clicks");
        QTest::newRow("left") << Qt::LeftButton << 1;
        QTest::newRow("right") << Qt::RightButton << 0;
        QTest::newRow("middle") << Qt::MiddleButton << 0;
    }

    void leftClickSaysClicked()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, clicks);
        // QPlainTextEdit has no clicked signal to compare with, so the memo stands alone here and
        // the counts are fixed in the rows.
        UpperCaseMemo memo(QStringLiteral("mmIndic"));
        memo.resize(300, 77);
        memo.show();
        QCOMPARE(memo.objectName(), QStringLiteral("mmIndic"));
        QSignalSpy clicked(&memo, &UpperCaseMemo::clicked);
        // Without a position, mouseClick aims at the middle of the viewport.
        QTest::mouseClick(memo.viewport(), button);
        QCOMPARE(clicked.size(), clicks);
    }

    // A page of many records: the lines beyond the view are not laid out, yet
    // the last one scrolls into view as in the editor.
    void largeTextScrollsToItsEnd()
    {
        Pair pair(QSize(600, 77));
        pair.setText(recordText(20000));
        // 20000 line breaks, the last one at the very end, leave an empty line after them, hence
        // 20001.
        QCOMPARE(pair.memo.lineCount(), 20001);
        QCOMPARE(pair.memo.text(), pair.editor.toPlainText());
        pair.editor.verticalScrollBar()->setValue(pair.editor.verticalScrollBar()->maximum());
        pair.memo.verticalScrollBar()->setValue(pair.memo.verticalScrollBar()->maximum());
        QCOMPARE(pair.memo.verticalScrollBar()->maximum(), pair.editor.verticalScrollBar()->maximum());
        QCOMPARE(shown(&pair.memo), shown(&pair.editor));
    }
};

QTEST_MAIN(TestUpperCaseMemo)
#include "tst_uppercasememo.moc"
