// The front end's shared state. The front end keeps its state in named
// globals, each with the type prefix of its kind (sz text, i 16-bit integer or
// flag, l 32-bit integer), so that its routines take few arguments; every one
// of them is declared here and nowhere else, with the stage that sets it.
#ifndef BREVIA_STATE_H
#define BREVIA_STATE_H

#include <cstdint>
#include <map>
#include <string>

#include "platform/dirsearch.h"

// Start-up.
// The directory of brevia's own program file.
extern std::string szInstallDir;
// 0: plica lies in szInstallDir; 1: in the directory "BREVIA" names; 2: in
// the libexec directory of an install, kPlicaFromBin below szInstallDir.
extern int16_t iPlicaFlag;

// The argument loop.
// The index of the argument being searched.
extern int iArgNumber;
// The running search and the entry found last.
extern platform::DirectorySearch Directory;
// 0 while the last search step found an entry.
extern int16_t iDone;
// The entry found last: its bare name, lower-cased.
extern std::string szFileName;

// The signal that stopped plica's last run (SIGINT for a Ctrl-C, or the
// SIGTERM or SIGHUP passed on to it), by which the program ends.
extern int iStopSignal;

// plica's last run: the errno it gave with its answer 4 (a file it could not
// open, read or write).
extern int iPlicaError;

// The options: 1 when --best asked for plica's strongest packing (its mode
// "b" instead of "i"), else 0.
extern int16_t iBestFlag;
// --max: 1 when the whole GIF is packed (the whole-GIF payload, plica's mode
// "m"), else 0. It goes before --best.
extern int16_t iMaxFlag;
// --no-clobber: 1 when no result is written over (--force sets iOverwriteAll).
extern int16_t iNoClobber;
// --test and --list: packed files are restored in memory only, and checked
// or described; nothing is written.
enum : int16_t { kCheckNone = 0, kCheckTest = 1, kCheckList = 2 };
extern int16_t iCheckOnly;
// --beside: results go beside their sources, not into the current
// directory; -r: a directory named is walked, links not followed.
extern int16_t iBeside;
extern int16_t iRecursive;

// The overwrite question: 1 once an a answered it for the whole run.
extern int16_t iOverwriteAll;

// The results this run has written (a result's name, the path of the source
// it was made from). Names that differ only in case, or sources in different
// directories, make the same result; a later source passes over one already
// written rather than replace it.
extern std::map<std::string, std::string> TargetsWritten;

// The statistics of a run: files packed with a gain and files that did not
// shrink, and the sizes before and after of those that shrank. Counts are not
// 16-bit, so a run of any length keeps them right.
// Files that failed, were refused or were passed over in this run.
extern int iFilesFailed;
extern int iReduced;
extern int iNotReduced;
extern long lTotalBefore;
extern long lTotalAfter;

// The conversions and the payload.
// The GIF version number of the current file, the two digits of its
// signature: 87, 89, or 90 for a GIF90a (set by
// ConvertGifToUno when packing, read from the payload when restoring).
extern int16_t iVersion;
// The comment of the current GIF, at most 9999 characters and no zero byte;
// meaningful only when iVersion is 89.
extern std::string szComments;

// The most characters of comment the system keeps.
inline constexpr std::size_t kMaxComment = 9999;

// The BMP working file in the current directory.
inline constexpr const char* kBmpTemp = "$$.$$$";

#endif
