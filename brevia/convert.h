// The image conversions between a GIF's first image and the 8-bit BMP
// working file "$$.$$$". This is the only part of brevia that uses the kit.
#ifndef BREVIA_CONVERT_H
#define BREVIA_CONVERT_H

#include <cstdint>
#include <cstdio>

// What a conversion gives.
enum ConvertResult : int {
  kConvertDone = 0,
  kConvertFailed = -1,       // an unreadable input, or reading it failed
  kConvertNoRoom = -2,       // no room for the image
  kConvertTooDeep = -3,      // more than 8 bits per pixel (packing only)
  kConvertWriteFailed = -4,  // the BMP or the GIF could not be written; errno says why
  kConvertMultiImage = -5,   // more than one image, of which packing would keep only the first
  kConvertTooLarge = -6,     // more pixels than the kit's pixel limit allows
  // What the restore would change in what a viewer shows (packing only): a
  // transparent colour, an image placed off 0,0, a screen of another size.
  kConvertTransparent = -7,
  kConvertPlaced = -8,
  kConvertScreenSize = -9,
};

// The width and length of the image that the last conversion refused as
// kConvertTooLarge, for the message that names them.
struct ImageSize {
  uint32_t width = 0;
  uint32_t length = 0;
};
ImageSize RefusedImageSize();

// The most pixels an image may have, in both directions; 0 sets the default.
void SetPixelLimit(uint64_t most);
uint64_t PixelLimit();
// No image within the pixel limit makes a larger BMP than this.
uint64_t BmpSizeLimit();

// Packing: the GIF's first image becomes the BMP "$$.$$$"; sets iVersion and,
// for version 89, szComments. Everything is read from the one open file gif,
// so that a GIF replaced meanwhile under its name cannot give one version's
// pixels and another's comment.
// kConvertFailed: not a readable GIF, or reading it (its comment too)
// failed; kConvertNoRoom; kConvertTooDeep; kConvertWriteFailed;
// kConvertMultiImage (found by stepping over the first image's data, before
// any room is taken); kConvertTransparent, kConvertPlaced and
// kConvertScreenSize (in that order, after the image count); kConvertTooLarge.
ConvertResult ConvertGifToUno(std::FILE* gif);
// The same for the GIF of that name, opened once.
ConvertResult ConvertGifToUno(const char* gifName);

// Restoring: the BMP "$$.$$$" becomes the GIF gifName, version 89 with
// szComments as its comment when iVersion is 89, else version 87. The GIF
// takes its name only once it is complete and on the disk.
// kConvertFailed: the BMP is not readable; kConvertNoRoom;
// kConvertWriteFailed; kConvertTooLarge.
ConvertResult ConvertUnoToGif(const char* gifName);

// --test and --list: the BMP "$$.$$$" is loaded as ConvertUnoToGif loads it,
// and nothing is written. Gives the image's size and the colours of its table.
struct UnoFacts {
  uint32_t width = 0;
  uint32_t length = 0;
  uint32_t colours = 0;
};
ConvertResult CheckUno(UnoFacts& facts);

#endif
