#pragma once

#include "engine/dialogs/UserDialogs.h"

#include <QEventLoop>
#include <QList>
#include <QTimer>
#include <QUrl>

// Answers every dialog instead of a user and remembers what was asked.
class RecordingDialogs : public UserDialogs
{
public:
    RecordingDialogs() : m_previous(UserDialogs::install(this)) {}
    ~RecordingDialogs() override { UserDialogs::install(m_previous); }

    QStringList messages;
    QList<QUrl> openedUrls;
    QStringList offeredSaveNames; // the initial name of every save dialog, folder included
    FileChoice nextFile;
    bool confirmAnswer = true;
    QStringList promptAnswers; // taken in turn; once used up, a prompt keeps its default
    struct OfferedChoice
    {
        QString text;
        QList<Choice> choices;
        int preselected;
    };
    QList<OfferedChoice> offeredChoices;
    // The value to choose, taken in turn; once used up, the preselected one is
    // taken. A value that is not offered cancels.
    QStringList choiceAnswers;

    // Messages that may close by themselves stay open while true, as for a
    // user who does not answer them; one still open after a minute is closed
    // and not counted.
    bool holdClosable = false;
    int closedByThemselves = 0;

    void message(QWidget *, const QString &text) override { messages.append(text); }
    void closableMessage(QWidget *, const QString &text, const QObject *closer, const char *closeSignal) override
    {
        messages.append(text);
        if (!holdClosable)
            return;
        QEventLoop loop;
        QObject::connect(closer, closeSignal, &loop, SLOT(quit()));
        QObject::connect(closer, &QObject::destroyed, &loop, &QEventLoop::quit);
        bool timedOut = false;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        limit.start(60000);
        loop.exec();
        if (!timedOut)
            ++closedByThemselves;
    }
    bool confirm(QWidget *, const QString &text) override
    {
        messages.append(text);
        return confirmAnswer;
    }
    bool prompt(QWidget *, const QString &text, const QString &defaultValue, QString *result) override
    {
        messages.append(text);
        *result = promptAnswers.isEmpty() ? defaultValue : promptAnswers.takeFirst();
        return true;
    }
    bool choose(QWidget *, const QString &text, const QList<Choice> &choices, int *index) override
    {
        messages.append(text);
        offeredChoices.append({text, choices, *index});
        if (choiceAnswers.isEmpty())
            return *index >= 0 && *index < choices.size();
        const QString answer = choiceAnswers.takeFirst();
        for (int i = 0; i < choices.size(); ++i)
            if (choices[i].value == answer) {
                *index = i;
                return true;
            }
        return false;
    }
    FileChoice openFile(QWidget *, const QString &) override { return nextFile; }
    FileChoice saveFile(QWidget *, const QString &initialName, const QString &, int, const QString &) override
    {
        offeredSaveNames.append(initialName);
        return nextFile;
    }
    void openUrl(const QUrl &url) override { openedUrls.append(url); }

private:
    UserDialogs *m_previous;
};
