#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

class QObject;
class QWidget;
class QUrl;

// Every modal question the program asks and every hand-over to the desktop goes
// through here, so that tests can answer instead of a user.
class UserDialogs
{
public:
    virtual ~UserDialogs() = default;

    virtual void message(QWidget *parent, const QString &text) = 0;
    // As message(), but the window also closes by itself once `closer` emits
    // `closeSignal` (as written by SIGNAL()) or is destroyed.
    virtual void closableMessage(QWidget *parent, const QString &text, const QObject *closer, const char *closeSignal)
    {
        (void)closer;
        (void)closeSignal;
        message(parent, text);
    }
    virtual bool confirm(QWidget *parent, const QString &text) = 0;
    // A question whose safe answer is No: that is the default button.
    virtual bool confirmNo(QWidget *parent, const QString &text) { return confirm(parent, text); }
    virtual bool prompt(QWidget *parent, const QString &text, const QString &defaultValue, QString *result) = 0;

    struct Choice
    {
        QString value; // what the choice stands for, for the caller
        QString text;
        QIcon icon; // may be null
    };
    // One of `choices`, picked from a list; `*index` is the one preselected and
    // receives the answer. False when cancelled.
    virtual bool choose(QWidget *parent, const QString &text, const QList<Choice> &choices, int *index) = 0;
    // A question answered by one of a few buttons ("Save", "Discard",
    // "Cancel"), the last one also taken by Escape; `*index` is the default
    // button and receives the answer. False when none was pressed. Asked as
    // choose() asks unless the dialogs show it otherwise.
    virtual bool askButtons(QWidget *parent, const QString &text, const QList<Choice> &buttons, int *index)
    {
        return choose(parent, text, buttons, index);
    }

    struct FileChoice
    {
        QString fileName; // empty when cancelled
        int filterIndex = 1; // 1-based, as the dialog's filter entries are counted
    };
    // `filters` as "Text CSV file|*.csv|Excel XLS file|*.xls*".
    virtual FileChoice openFile(QWidget *parent, const QString &filters) = 0;
    virtual FileChoice saveFile(QWidget *parent, const QString &initialName, const QString &filters,
                                int filterIndex, const QString &defaultSuffix) = 0;

    virtual void openUrl(const QUrl &url) = 0;

    static UserDialogs &current();
    // Replaces the dialogs (tests); nullptr restores the desktop ones. Not owned.
    // Returns the dialogs installed before.
    static UserDialogs *install(UserDialogs *dialogs);
};
