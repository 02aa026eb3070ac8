// The program from its start to its end, over whatever backend is set.
#pragma once

// Start-up, the main menu and shutdown; returns the exit code.
int kovranexMain(int argc, char** argv);

// For a signal that asks the program to stop: saves changed settings and
// closes an open script with what it holds, without a word on the screen.
void shellTerminate();

// Puts every global of the shell back to its state at program start, so a
// test can run the program again in the same process.
void resetShellState();
