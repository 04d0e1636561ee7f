// Hands the stage controller the boss characters it creates, moves through
// their states and waits on.
#pragma once

// Fills the stage's boss table with every boss character; calling it again
// changes nothing.
void RegisterStageBosses();
