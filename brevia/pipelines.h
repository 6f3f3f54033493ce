// The pack and restore pipelines, each from its source to its result through
// the working files, and what each failure of theirs means for the run: its
// text, and whether the run goes on.
#ifndef BREVIA_PIPELINES_H
#define BREVIA_PIPELINES_H

#include <string>

#include "run_status.h"

// The numbers of the failure texts.
enum ErrorMessageNumber : int {
  kMessageCantProcess = 0,    // "Couldn't process '%s'!"
  kMessageInvalidFormat = 1,  // "'%s': Invalid file format."
  kMessageNoDiskSpace = 2,    // "Not enough disk space to work in."
  kMessageOver8Bits = 3,      // "'%s': Can't handle more than 8 bit images."
  kMessageNoMemory = 4,       // "Not enough memory to run Brevia. ..."
  kMessageMultiImage = 5,     // "'%s': Can't handle multi-image GIF files."
  kMessageTransparent = 6,    // "'%s': Can't handle transparent GIF files."
  kMessagePlaced = 7,         // "'%s': Can't handle GIF files whose image is not at 0,0."
  kMessageScreenSize = 8,  // "'%s': Can't handle GIF files whose screen is not the image's size."
};

// The numbered failure texts, printed in red; name fills the %s.
void ErrorMessage(ErrorMessageNumber code, const std::string& name = {});

// An image above the pixel limit: its name, its size and the limit, in red.
void ReportTooLarge(const std::string& name);

// source is the path the file was found by; name is its lower-cased bare name,
// which the texts show; base is name up to the last dot, from which the
// result's name in the current directory is made. Each returns kGoOn or the
// exit status to end with.
RunStatus PackFile(const std::string& source, const std::string& name, const std::string& base);
RunStatus RestoreFile(const std::string& source, const std::string& name, const std::string& base);

#endif
