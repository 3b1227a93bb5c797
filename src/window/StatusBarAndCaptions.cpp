/*
 * Builds the status bar and gives the rest of the window access to its panels, then applies
 * captions and hints to controls by name. Panel 0 is a stack of a label and a progress bar, and
 * whichever was set last is in front; panels 1 to 3 are plain labels. The panel methods need
 * buildStatusBar to have run. Captions and hints arrive with an object name, and a name that fits
 * nothing is passed over.
 */
#include "window/uGleanMain.h"

#include "window/controls/SideBar.h"
#include "window/controls/UpperCaseMemo.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

// The status bar with its panels, and the captions and hints a language file
// gives the controls.

void TfrmGlean::buildStatusBar()
{
    osb = new QStatusBar(this);
    osb->setObjectName(QStringLiteral("osb"));
    osb->setFixedHeight(20);
    osb->setSizeGripEnabled(false);
    setStatusBar(osb);

    osbPanel0 = new QStackedWidget(osb);
    osbPanel0->setObjectName(QStringLiteral("osbPanel0"));
    osbPanel0->setFixedWidth(175);
    osbProgress = new QProgressBar(osbPanel0);
    osbProgress->setObjectName(QStringLiteral("osbProgress"));
    osbProgress->setRange(0, 100);
    osbProgress->setValue(0);
    osbProgress->setFormat(QStringLiteral("%p%"));
    osbPanels[0] = new QLabel(osbPanel0);
    osbPanels[0]->setAlignment(Qt::AlignCenter);
    osbPanel0->addWidget(osbProgress);
    osbPanel0->addWidget(osbPanels[0]);
    osb->addWidget(osbPanel0);

    // The index is the panel number. Entry 0 is not used, as panel 0 is the stack above; panels 1
    // and 2 are fixed at 100 and 200, and panel 3 starts at a minimum of 50.
    const int widths[] = {0, 100, 200, 50};
    for (int i = 1; i < 4; ++i) {
        osbPanels[i] = new QLabel(osb);
        osbPanels[i]->setObjectName(QStringLiteral("osbPanel%1").arg(i));
        osbPanels[i]->setAlignment(i == 3 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        osbPanels[i]->setMinimumWidth(widths[i]);
        if (i < 3)
            osbPanels[i]->setFixedWidth(widths[i]);
        // The last panel takes what is left, so the template line can be read.
        osb->addWidget(osbPanels[i], i == 3 ? 1 : 0);
    }
    osbPanels[2]->setText(QStringLiteral("0 ") + Lingo::text("Output", "recordsInGrid", "records in grid"));
    osbJournal = new QLabel(osb);
    osbJournal->setObjectName(QStringLiteral("osbJournal"));
    osbJournal->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    osbJournal->hide();
    osb->addPermanentWidget(osbJournal);
    m_runFigures = new QLabel(osb);
    m_runFigures->setObjectName(QStringLiteral("osbRunFigures"));
    m_runFigures->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Its text never widens the window; what does not fit is in the tooltip.
    m_runFigures->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_runFigures->setMinimumWidth(160);
    osb->addPermanentWidget(m_runFigures, 1);
}

// Status bar and counters ------------------------------------------------------

QString TfrmGlean::statusPanelText(int index) const
{
    return osbPanels[index]->text();
}

// A text for panel 0 also brings its label in front of the progress bar. The index has to be one
// that buildStatusBar filled, 0 to 3, as it is not checked.
void TfrmGlean::setStatusPanelText(int index, const QString &text)
{
    osbPanels[index]->setText(text);
    if (index == 0)
        osbPanel0->setCurrentWidget(osbPanels[0]);
}

void TfrmGlean::setStatusPanelProgress(int position, int maximum)
{
    // The maximum goes first because QProgressBar ignores a value outside its range: going from 40
    // of 100 to 300 of 500, a value set first would be dropped.
    osbProgress->setMaximum(maximum);
    osbProgress->setValue(position);
    osbPanel0->setCurrentWidget(osbProgress);
}

bool TfrmGlean::statusPanelShowsProgress() const
{
    return osbPanel0->currentWidget() == osbProgress;
}

// Interface texts -------------------------------------------------------------

void TfrmGlean::setHint(const QString &control, const QString &text)
{
    QWidget *w = findChild<QWidget *>(control);
    if (!w)
        return;
    showKeyInHint(w, text);
    // A button that shows only a picture has no words for a screen reader, so the hint becomes its
    // name.
    if (auto *button = qobject_cast<QToolButton *>(w); button && button->text().isEmpty())
        button->setAccessibleName(text);
    if (w == tbbBug) {
        // The upgrade bar's picture button runs the same command.
        AdvGlowButton1->setToolTip(text);
        AdvGlowButton1->setAccessibleName(text);
    }
}

// Controls whose caption sits elsewhere are handled by name first: the pages' captions belong to
// the pager's tabs, and that of spSpeed to the label beside it. What remains is looked up by type,
// and the first type with a child of that name takes the text.
void TfrmGlean::setCaption(const QString &control, const QString &text)
{
    if (control == QLatin1String("opWeb") || control == QLatin1String("opData")) {
        const bool web = control == QLatin1String("opWeb");
        const int index = pg->indexOf(web ? opWeb : opData);
        pg->setTabText(index, text);
        // The tab's hint also names the key of the action that shows the page.
        pg->setTabToolTip(index, withKey(text, web ? acShowWebPage : acShowDataPage));
    } else if (control == QLatin1String("mmIndic")) {
        mmIndic->setText(text);
    } else if (control == QLatin1String("spSpeed")) {
        spSpeedLabel->setText(text);
        // The new text has another width, and the label's size policy takes no notice of it by
        // itself.
        fitSpeedLabel();
    } else if (control == QLatin1String("cbAutoTurn")) {
        cbAutoTurn->setText(text);
    } else if (auto *item = findChild<SideBarItem *>(control)) {
        item->setCaption(text);
        // Items without a key keep the hint they have.
        if (keyOf(item))
            showKeyInHint(item, text);
    } else if (auto *header = findChild<SideBarHeader *>(control)) {
        header->setText(text);
    } else if (auto *dropDown = findChild<SideBarDropDown *>(control)) {
        dropDown->setCaption(text);
    } else if (auto *label = findChild<QLabel *>(control)) {
        label->setText(text);
    }
}
