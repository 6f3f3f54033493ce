// How a stage hands the run back: go on, or end the program with an exit
// status. Going on is not an exit status, so it takes a value no exit status
// has.
#ifndef BREVIA_RUN_STATUS_H
#define BREVIA_RUN_STATUS_H

enum RunStatus : int {
  kGoOn = -1,  // on with the next match, or from start-up into the run
  kExitSuccess = 0,
  kExitFailure = 1,
};

#endif
