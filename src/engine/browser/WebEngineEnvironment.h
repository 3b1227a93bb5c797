#pragma once

// Prepares the process for the browser engine before the application object
// exists. Chromium's sandbox cannot start for root (CI, containers); only then
// is it switched off, never for normal users. Without a graphics device the
// pages are composed in software.
void prepareWebEngineEnvironment();
