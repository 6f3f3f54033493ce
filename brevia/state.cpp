/*
 * Gives each global that state.h declares its one definition and its value at program start; iDone
 * begins at 1, so no entry counts as found before a search.
 */
#include "state.h"

std::string szInstallDir;
int16_t iPlicaFlag = 0;

int iArgNumber = 0;
platform::DirectorySearch Directory;
int16_t iDone = 1;
std::string szFileName;

int iPlicaError = 0;

int16_t iBestFlag = 0;
int16_t iMaxFlag = 0;
int16_t iNoClobber = 0;
int16_t iCheckOnly = kCheckNone;
int16_t iBeside = 0;
int16_t iRecursive = 0;
int16_t iOverwriteAll = 0;
std::map<std::string, std::string> TargetsWritten;

int iFilesFailed = 0;
int iStopSignal = 0;
int iReduced = 0;
int iNotReduced = 0;
long lTotalBefore = 0;
long lTotalAfter = 0;

int16_t iVersion = 0;
std::string szComments;
