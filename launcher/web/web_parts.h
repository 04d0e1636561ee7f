// Puts the web parts into the main window: the four site tabs, the news and
// ad windows for its private messages, and the worker threads, which start
// with the window and stop before it goes.
#pragma once

class MainFrame;
struct ServiceSettings;

// Call once before the window is created. Quiets the web engine's logging.
void InstallWebParts(MainFrame& frame, const ServiceSettings& service);

// Leaves the web engine's own logging categories (among them its start-up
// dump of graphics settings and switches) at warnings and above, unless the
// logging rules of the environment (QT_LOGGING_RULES, QT_LOGGING_CONF) ask
// for them.
void QuietWebEngineLogging();
