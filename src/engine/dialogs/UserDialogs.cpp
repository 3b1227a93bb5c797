/*
 * Puts messages, questions, choices and file selection to the user in modal Qt dialogs, and hands
 * URLs to the desktop. Callers get the object through current(), which prefers an installed
 * replacement over the built-in desktop one. The dialog methods block in a nested event loop until
 * the user answers, so other events are handled before they return. Where a method takes an index
 * pointer, it is read for the preselected entry and written only when a choice was made.
 */
#include "engine/dialogs/UserDialogs.h"

#include "core/settings/MessageText.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace {

// "Caption|pattern|Caption|pattern" to Qt's "Caption (pattern)" entries.
QStringList qtFilters(const QString &filters)
{
    // "Text|*.txt;*.csv|All|*" splits into four parts and gives "Text (*.txt *.csv)" and "All
    // (*)", since Qt separates patterns with spaces. A last caption without a pattern is dropped,
    // and an empty string gives an empty list.
    const QStringList parts = filters.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out.append(QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(u';', u' ')));
    return out;
}

// Texts reach the windows fitted: a page's alert or a server's answer may be
// of any length, and a window taller than the screen hides its own buttons.
class DesktopDialogs final : public UserDialogs
{
public:
    void message(QWidget *parent, const QString &text) override
    {
        QMessageBox::information(parent, QCoreApplication::applicationName(), MessageText::fitted(text));
    }

    void closableMessage(QWidget *parent, const QString &text, const QObject *closer, const char *closeSignal) override
    {
        QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(), MessageText::fitted(text),
                        QMessageBox::Ok, parent);
        box.setObjectName(QStringLiteral("mbClosable"));
        // The signal arrives as text in the form SIGNAL() produces, so a mismatch shows only at
        // run time, as a failed connect.
        QObject::connect(closer, closeSignal, &box, SLOT(accept()));
        // Once the closer is gone its signal can no longer come, so its destruction closes the box
        // too.
        QObject::connect(closer, &QObject::destroyed, &box, &QDialog::accept);
        box.exec();
    }

    bool confirm(QWidget *parent, const QString &text) override
    {
        return QMessageBox::question(parent, QCoreApplication::applicationName(), MessageText::fitted(text)) ==
               QMessageBox::Yes;
    }

    bool confirmNo(QWidget *parent, const QString &text) override
    {
        // No is the default button, so pressing Enter without reading declines.
        return QMessageBox::question(parent, QCoreApplication::applicationName(), MessageText::fitted(text),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    }

    // The result is overwritten even on cancel, with a null string, so callers must check the
    // return value before using it.
    bool prompt(QWidget *parent, const QString &text, const QString &defaultValue, QString *result) override
    {
        bool ok = false;
        *result = QInputDialog::getText(parent, QCoreApplication::applicationName(), MessageText::fitted(text),
                                        QLineEdit::Normal, defaultValue, &ok);
        return ok;
    }

    bool askButtons(QWidget *parent, const QString &text, const QList<Choice> &buttons, int *index) override
    {
        QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), MessageText::fitted(text),
                        QMessageBox::NoButton, parent);
        box.setObjectName(QStringLiteral("dlgQuestion"));
        QList<QAbstractButton *> shown;
        for (const Choice &choice : buttons)
            shown.append(box.addButton(choice.text, QMessageBox::ActionRole));
        // Without this return Qt would add an OK button of its own, which matches none of the
        // choices.
        if (shown.isEmpty())
            return false;
        // An index out of range, such as -1, leaves the default button to Qt.
        if (*index >= 0 && *index < shown.size())
            box.setDefaultButton(static_cast<QPushButton *>(shown.at(*index)));
        // Escape or closing the window counts as pressing the last button: with three choices it
        // returns true with index 2. The choice that does no harm therefore belongs last.
        box.setEscapeButton(shown.last());
        box.exec();
        const int pressed = int(shown.indexOf(box.clickedButton()));
        if (pressed < 0)
            return false;
        *index = pressed;
        return true;
    }

    bool choose(QWidget *parent, const QString &text, const QList<Choice> &choices, int *index) override
    {
        QDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("dlgChoice"));
        dialog.setWindowTitle(QCoreApplication::applicationName());
        auto *layout = new QVBoxLayout(&dialog);
        auto *label = new QLabel(MessageText::fitted(text), &dialog);
        label->setObjectName(QStringLiteral("lbChoice"));
        layout->addWidget(label);
        auto *list = new QListWidget(&dialog);
        list->setObjectName(QStringLiteral("lwChoices"));
        // The size the start page shows its flags in.
        list->setIconSize(QSize(30, 20));
        for (const Choice &choice : choices)
            new QListWidgetItem(choice.icon, choice.text, list);
        if (*index >= 0 && *index < list->count())
            list->setCurrentRow(*index);
        layout->addWidget(list);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        buttons->setObjectName(QStringLiteral("bbChoice"));
        layout->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
        const auto enableOk = [list, buttons] {
            buttons->button(QDialogButtonBox::Ok)->setEnabled(list->currentRow() >= 0);
        };
        QObject::connect(list, &QListWidget::currentRowChanged, &dialog, enableOk);
        // The preselected row was set before the connection, so its signal was missed; this call
        // sets the first state of the button.
        enableOk();
        if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0)
            return false;
        *index = list->currentRow();
        return true;
    }

    FileChoice openFile(QWidget *parent, const QString &filters) override
    {
        const QStringList list = qtFilters(filters);
        QString selected;
        const QString name = QFileDialog::getOpenFileName(parent, QString(), QString(), list.join(QStringLiteral(";;")),
                                                          &selected);
        // Filter numbers are 1-based: the second filter has list position 1 and gives 2, while a
        // filter not in the list gives 0.
        return {name, int(list.indexOf(selected)) + 1};
    }

    FileChoice saveFile(QWidget *parent, const QString &initialName, const QString &filters, int filterIndex,
                        const QString &defaultSuffix) override
    {
        const QStringList list = qtFilters(filters);
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(list);
        // The same 1-based numbering comes in here, so 1 selects list[0]; 0 or a number past the
        // end keeps the dialog's own selection.
        if (filterIndex >= 1 && filterIndex <= list.size())
            dialog.selectNameFilter(list[filterIndex - 1]);
        dialog.setDefaultSuffix(defaultSuffix);
        dialog.selectFile(initialName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return {dialog.selectedFiles().first(), int(list.indexOf(dialog.selectedNameFilter())) + 1};
    }

    void openUrl(const QUrl &url) override { QDesktopServices::openUrl(url); }
};

// Not owned: whoever installs an object must keep it alive until it is replaced.
UserDialogs *g_installed = nullptr;

} // namespace

UserDialogs &UserDialogs::current()
{
    static DesktopDialogs desktop;
    return g_installed ? *g_installed : desktop;
}

UserDialogs *UserDialogs::install(UserDialogs *dialogs)
{
    // Returns the previous object so that the caller can put it back later; installing null brings
    // back the desktop dialogs.
    return std::exchange(g_installed, dialogs);
}
