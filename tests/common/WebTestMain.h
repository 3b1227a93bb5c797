#pragma once

#include "engine/browser/WebEngineEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// The main of a test that runs the browser engine: the engine's environment is
// prepared before the application exists, and settings and temporary files go
// to a fresh folder so that no test sees another's stored state or the user's.
#define GLW_WEB_TEST_MAIN(TestClass)                                                                                \
    int main(int argc, char *argv[])                                                                                \
    {                                                                                                               \
        prepareWebEngineEnvironment();                                                                              \
        QTemporaryDir configHome;                                                                                   \
        qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());                                                     \
        /* The grid's journals too: no test sees another's, nor the user's. */                                      \
        qputenv("XDG_DATA_HOME", (configHome.path() + QStringLiteral("/data")).toUtf8());                            \
        /* The start page goes to the temporary folder: one per test, as tests run side by side. */               \
        QDir().mkpath(configHome.path() + QStringLiteral("/tmp"));                                                   \
        qputenv("TMPDIR", (configHome.path() + QStringLiteral("/tmp")).toUtf8());                                    \
        QApplication app(argc, argv);                                                                               \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                    \
        TestClass tc;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                  \
        return QTest::qExec(&tc, argc, argv);                                                                       \
    }
