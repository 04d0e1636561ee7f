// Where the framework's diagnostic lines go. The game sends them to the
// debugger output; tests collect them.
#pragma once

#include <functional>
#include <string>

// Receives one complete piece of text, line ends included.
using DebugTextSink = std::function<void(const std::string& text)>;
