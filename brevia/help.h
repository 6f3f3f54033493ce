// The help menu: four screens, left only with ESC (or the end of input).
#ifndef BREVIA_HELP_H
#define BREVIA_HELP_H

// Runs the menu until ESC and returns the exit status, 0. after_warning:
// start-up has shown a warning, which the menu's first clear would wipe on
// a terminal at once; it is left to be read until a key comes.
int HelpMenu(bool after_warning = false);

#endif
