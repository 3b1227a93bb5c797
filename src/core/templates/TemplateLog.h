#pragma once

#include <QLoggingCategory>

// What a template's author needs to see: page scripts that failed and
// operations an exception left. Warnings go to the standard error output.
Q_DECLARE_LOGGING_CATEGORY(lcTemplate)
