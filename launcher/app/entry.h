// The launcher program's entry: the updater mode, or the launcher proper.
#pragma once

int TavolanMain(int argc, char** argv);
