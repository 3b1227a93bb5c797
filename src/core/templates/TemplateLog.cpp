/*
 * Defines the category behind lcTemplate, whose messages carry the name gleanwell.template.
 */
#include "core/templates/TemplateLog.h"

Q_LOGGING_CATEGORY(lcTemplate, "gleanwell.template")
