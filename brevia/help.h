// The help menu: four screens, left only with ESC (or the end of input).
#ifndef BREVIA_HELP_H
#define BREVIA_HELP_H

// Runs the menu until ESC and returns the exit status, 0.
int HelpMenu();

#endif
