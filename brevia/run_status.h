// How a stage hands the run back: go on, or end the program with an exit
// status. Going on is not an exit status, so it takes a value no exit status
// has.
#ifndef BREVIA_RUN_STATUS_H
#define BREVIA_RUN_STATUS_H

enum RunStatus : int {
  kEndBySignal = -2,    // cleaned up; the program ends by iStopSignal
  kGoOn = -1,           // on with the next match, or from start-up into the run
  kExitSuccess = 0,     // every file done, left alone or kept as the user said
  kExitFailure = 1,     // brevia stopped early
  kExitFileFailed = 2,  // the run reached its end, but a file failed, was
                        // refused or was passed over
};

#endif
