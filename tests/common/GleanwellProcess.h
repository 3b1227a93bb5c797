#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

// One `gleanwell` started as a user starts it from a shell without a display;
// `environment` holds NAME=VALUE pairs set for it alone.
class GleanwellProcess
{
public:
    explicit GleanwellProcess(const QStringList &arguments, const QStringList &environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        for (const QString &pair : environment)
            env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("GLW_BIN_DIR") + QStringLiteral("/gleanwell"), arguments);
    }
    ~GleanwellProcess()
    {
        process.kill();
        process.waitForFinished();
    }

    // Waits with the event loop running, so the test's loopback servers answer.
    bool finish(int limitMs = 180000)
    {
        if (!QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, limitMs))
            return false;
        out = process.readAllStandardOutput();
        err = QString::fromUtf8(process.readAllStandardError());
        return true;
    }
    int status() const { return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1; }

    QProcess process;
    QByteArray out;
    QString err;
};
