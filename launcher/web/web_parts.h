// Puts the web parts into the main window: the four site tabs, the news and
// ad windows for its private messages, and the worker threads, which start
// with the window and stop before it goes.
#pragma once

class MainFrame;
struct ServiceSettings;

// Call once before the window is created.
void InstallWebParts(MainFrame& frame, const ServiceSettings& service);
