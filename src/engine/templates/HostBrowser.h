#pragma once

#include "core/templates/IPlugins.h"

#include <memory>

class AddressGate;
class TQuillonBrowser;

// The host's browser object lent to templates: navigation, ready state,
// location, document, stop and the ready-state waits. It starts with one
// reference, owned by the caller; a template that keeps it adds its own. Once
// the browser is gone it does nothing and answers empty. It navigates only
// where `gate` lets it (web pages only without one), and returns false otherwise.
BrowserRef createWebBrowser(TQuillonBrowser *browser, std::shared_ptr<AddressGate> gate = nullptr);
