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
