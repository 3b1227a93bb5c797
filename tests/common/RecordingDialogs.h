#pragma once

#include "shell/UserDialogs.h"

#include <QList>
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

    void message(QWidget *, const QString &text) override { messages.append(text); }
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
