#pragma once

#include "templates/IPlugins.h"

class TQuillonBrowser;

// The host's browser object lent to templates: navigation, ready state,
// location, document, stop and the ready-state waits. It starts with one
// reference, owned by the caller; a template that keeps it adds its own. Once
// the browser is gone it does nothing and answers empty.
BrowserRef createWebBrowser(TQuillonBrowser *browser);
